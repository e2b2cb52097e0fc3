/*
 * A grid showing what is selected for scanning and, when known, the volume's total, used and free
 * space with shares. Its columns are a label column at least 100 wide, a value column fixed at 110
 * and right-aligned, and a remaining column that stretches. The constructor connects the view
 * model's label and capacity signals, the volume choice and the settings watcher to refresh, which
 * rewrites every cell from the current state. lines() reads the shown texts back, row by row.
 */
#include "ZelvaneMac/Widgets/MainWindow/TopBar/SelectionsBox.hpp"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>

#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Core/Text/ToolTipText.hpp"
#include "ZelvaneMac/Core/Text/VisibleText.hpp"
#include "ZelvaneMac/Widgets/Common/TextStyles.hpp"
#include "ZelvaneMac/Window/VolumeChoice.hpp"
#include "ZelvaneMac/Window/ScanStatusTexts.hpp"
#include "ZelvaneMac/Window/VolumePicker.hpp"

namespace zelvane {

SelectionsBoxSettings SelectionsBoxSettings::of(const Preferences& preferences) {
    // The size format and the custom folder list are the only preferences refresh uses.
    return {SizeTextFormat::of(preferences), preferences.stringList(PreferenceKeys::selectMultipleCustomFoldersJSON)};
}

SelectionsBox::SelectionsBox(Preferences& preferences, ScanViewModel& viewModel, const VolumeChoice& volumeChoice, QWidget* parent)
    : QWidget(parent),
      settings_(preferences),
      viewModel_(viewModel),
      volumeChoice_(volumeChoice) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // No horizontal spacing, so the value column's right edge sits directly against the percent
    // column.
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(2);
    QFont bold = calloutFont();
    bold.setBold(true);
    QFont digits = calloutFont();
    QPalette secondary = palette();
    // The secondary text colour serves the capacity labels and the percent column.
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));

    selectionLabel_ = new QLabel(localized("Selection:"), this);
    selectionLabel_->setFont(bold);
    selectionLabel_->setMinimumWidth(kLabelColumnWidth);
    grid->addWidget(selectionLabel_, 0, 0);
    selectionValue_ = new QLabel(this);
    selectionValue_->setFont(bold);
    selectionValue_->setTextFormat(Qt::PlainText);
    selectionValue_->setFixedWidth(kValueColumnWidth);
    selectionValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(selectionValue_, 0, 1);
    selectionRest_ = new QLabel(this);
    selectionRest_->setFont(bold);
    selectionRest_->setTextFormat(Qt::PlainText);
    selectionRest_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Spans columns 2 and 3 so a long label after a marker can reach into the stretching column.
    grid->addWidget(selectionRest_, 0, 2, 1, 2);

    const char* labels[3] = {textKey("Total Space:"), textKey("Space Used:"), textKey("Space Free:")};
    for (int r = 0; r < 3; ++r) {
        stat_[r][0] = new QLabel(localized(labels[r]), this);
        stat_[r][0]->setFont(calloutFont());
        stat_[r][0]->setPalette(secondary);
        stat_[r][0]->setMinimumWidth(kLabelColumnWidth);
        stat_[r][1] = new QLabel(this);
        stat_[r][1]->setFont(digits);
        stat_[r][1]->setFixedWidth(kValueColumnWidth);
        stat_[r][1]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        stat_[r][2] = new QLabel(this);
        stat_[r][2]->setFont(digits);
        stat_[r][2]->setPalette(secondary);
        // Capacity rows start at grid row 1 because row 0 holds the selection; cell [r][c] goes to
        // column c.
        for (int c = 0; c < 3; ++c) grid->addWidget(stat_[r][c], r + 1, c);
    }
    // Only column 3 stretches, so extra width never moves the fixed columns.
    grid->setColumnStretch(3, 1);

    ScanViewModel& model = viewModel_;
    connect(&model, &ScanViewModel::rootLabelChanged, this, &SelectionsBox::refresh);
    connect(&model, &ScanViewModel::totalCapacityChanged, this, &SelectionsBox::refresh);
    connect(&model, &ScanViewModel::availableCapacityChanged, this, &SelectionsBox::refresh);
    connect(&volumeChoice_, &VolumeChoice::selectedVolumeIDChanged, this, &SelectionsBox::refresh);
    connect(&settings_, &SettingsWatch::changed, this, &SelectionsBox::refresh);
    refresh();
}

void SelectionsBox::refresh() {
    const ScanViewModel& model = viewModel_;
    const SelectionsBoxSettings& settings = settings_.current();
    // An empty marker means the selection is named by its label alone.
    const QString marker = selectionKindMarker(volumeChoice_.selectedVolumeID(), settings.customFolders);
    const QString label = shownName(model.rootLabel(), layoutDirection());
    // The value column holds the label, or the marker that says what kind of selection it names,
    // at its trailing edge either way; after a marker the label follows at its natural width.
    const QFontMetrics metrics = selectionValue_->fontMetrics();
    if (marker.isEmpty()) {
        selectionValue_->setText(metrics.elidedText(label, Qt::ElideMiddle, kValueColumnWidth));
        // Reset to the fixed width, since the marker branch may have widened the column.
        selectionValue_->setFixedWidth(kValueColumnWidth);
        selectionRest_->clear();
        selectionRest_->hide();
    } else {
        selectionValue_->setText(marker);
        // A translation longer than the column widens it rather than being cut.
        selectionValue_->setFixedWidth(std::max(kValueColumnWidth, metrics.horizontalAdvance(marker)));
        // The separator stands outside the path's own direction: inside it, a right-to-left window
        // would put the spaces at the path's far end and the path against the marker. A label takes
        // its direction from its first strong character, which the isolated path does not give, so
        // a right-to-left window's mark opens the text.
        const QString separator = localized("  ");
        const QString opening = layoutDirection() == Qt::RightToLeft ? QString(QChar(0x200F)) : QString();
        selectionRest_->setText(opening + separator +
                                metrics.elidedText(label, Qt::ElideMiddle, 360 - metrics.horizontalAdvance(separator)));
        selectionRest_->setToolTip(plainToolTip(label));
        selectionRest_->show();
    }
    // The value cell always carries the full label as its tooltip, even when it shows only the
    // marker or an elided label.
    selectionValue_->setToolTip(plainToolTip(label));

    const auto total = model.totalCapacity();
    const auto available = model.availableCapacity();
    // Both capacities must be present; if either is missing, all nine capacity cells are hidden
    // and refresh stops here.
    const bool known = total && available;
    for (auto& row : stat_)
        for (QLabel* cell : row) cell->setVisible(known);
    if (!known) return;
    const SizeTextFormat& size = settings.sizes;
    // For example, 500 GB total with 120 GB available gives 380 GB used.
    const int64_t used = *total - *available;
    stat_[0][1]->setText(size(*total));
    // The total row has no share, so its percent cell is emptied.
    stat_[0][2]->clear();
    stat_[1][1]->setText(size(used));
    // Used and free are each shown as a percentage of the total.
    stat_[1][2]->setText(fillPlaceholders(localized("  (%@)"), {percentText(used, *total)}));
    stat_[2][1]->setText(size(*available));
    stat_[2][2]->setText(fillPlaceholders(localized("  (%@)"), {percentText(*available, *total)}));
}

QStringList SelectionsBox::lines() const {
    // The selection row always comes first; its value and rest are joined with no space, since the
    // rest already opens with the separator.
    QStringList out{selectionLabel_->text() + QLatin1Char(' ') + selectionValue_->text() + selectionRest_->text()};
    for (const auto& row : stat_) {
        // A row counts only when its label cell is not hidden; refresh shows or hides all three
        // cells of a row together.
        if (row[0]->isHidden()) continue;
        out << row[0]->text() + QLatin1Char(' ') + row[1]->text() + row[2]->text();
    }
    return out;
}

}  // namespace zelvane
