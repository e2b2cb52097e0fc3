/*
 * Builds the window that lists the folders a scan could not open, or did not finish reading, with
 * a bold heading, an explanation picked by kind and count, a fixed-width list of the paths and a
 * Done button that accepts. Each row shows its path through shownName but keeps the raw path under
 * Qt::UserRole, so the copy action on the list puts the real paths of the selected rows on the
 * clipboard. The explanation is static and needs only a count and a kind, so it can be had without
 * building the dialog.
 */
#include "ZelvaneMac/Widgets/Dialogs/AccessDeniedFoldersDialog.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Core/Text/VisibleText.hpp"

namespace zelvane {

// Only the access-denied text depends on the count: 1 gives the singular sentence, while 0 or 3
// give the plural one; the not-read text is the same for any count.
QString AccessDeniedFoldersDialog::explanation(qsizetype count, Kind kind) {
    if (kind == Kind::notRead)
        return localized(
            "ZelvaneMac stopped before it finished reading the following folders: the scan was cancelled, or their "
            "file system did not answer. They show only what was read of them. Scan again to read them in full.");
    // On Linux a refused folder is a matter of Unix permissions, which only an administrator passes.
    if (count == 1)
        return localized(
            "ZelvaneMac couldn't read the following folder during the scan - its file permissions don't let your "
            "user open it, which is not a problem with the folder itself. To include it, scan again with "
            "administrator rights (File \u2192 Restart as Administrator\u2026).");
    return localized(
        "ZelvaneMac couldn't read the following folders during the scan - their file permissions don't let your "
        "user open them, which is not a problem with the folders themselves. To include them, scan again with "
        "administrator rights (File \u2192 Restart as Administrator\u2026).");
}

AccessDeniedFoldersDialog::AccessDeniedFoldersDialog(const QStringList& paths, QWidget* parent, Kind kind)
    : QDialog(parent) {
    const QString heading = kind == Kind::notRead ? localized("Folders Not Read") : localized("Folders Access Was Denied");
    setWindowTitle(heading);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 360);
    resize(760, 460);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* title = new QLabel(heading, this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);

    explanation_ = new QLabel(explanation(paths.size(), kind), this);
    explanation_->setWordWrap(true);
    explanation_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(explanation_);

    list_ = new QListWidget(this);
    list_->setMinimumSize(480, 220);
    list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Each row shows its path as the window shows names; copying takes the path itself.
    for (const QString& path : paths) {
        // The shown text may differ from the path, which is why copying reads the UserRole data
        // and never the row's text.
        auto* row = new QListWidgetItem(shownName(path, layoutDirection()), list_);
        row->setData(Qt::UserRole, path);
    }
    // Paths are selected by row; copying gives them one per line.
    auto* copy = new QAction(list_);
    copy->setShortcut(QKeySequence::Copy);
    // WidgetShortcut makes the shortcut fire only while the list has focus, so it does not take
    // Copy from the rest of the window.
    copy->setShortcutContext(Qt::WidgetShortcut);
    // Rows are walked in list order, so the copied lines follow the list and not the order they
    // were clicked; with nothing selected the clipboard gets an empty text.
    connect(copy, &QAction::triggered, this, [this] {
        QStringList picked;
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i)->isSelected()) picked << list_->item(i)->data(Qt::UserRole).toString();
        QApplication::clipboard()->setText(picked.join(QLatin1Char('\n')));
    });
    list_->addAction(copy);
    layout->addWidget(list_, 1);

    auto* row = new QHBoxLayout;
    auto* done = new QPushButton(localized("Done"), this);
    done->setDefault(true);
    row->addStretch(1);
    row->addWidget(done);
    layout->addLayout(row);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace zelvane
