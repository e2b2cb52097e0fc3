#include "ZelvaneMac/Widgets/MainWindow/Status/StatusBar.hpp"
#include "ZelvaneMac/Core/Text/VisibleText.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStyle>

#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Core/Text/PathText.hpp"
#include "ZelvaneMac/Core/Text/ToolTipText.hpp"
#include "ZelvaneMac/Widgets/Common/TextStyles.hpp"
#include "ZelvaneMac/Window/MainWindowController.hpp"
#include "ZelvaneMac/Window/WindowSelections.hpp"
#include "ZelvaneMac/Window/FileViewResults.hpp"
#include "ZelvaneMac/Window/HoverPathState.hpp"
#include "ZelvaneMac/Window/NodeSelection.hpp"
#include "ZelvaneMac/Window/ScanController.hpp"
#include "ZelvaneMac/Window/LiveUpdates.hpp"
#include "ZelvaneMac/Window/ScanStatusTexts.hpp"

namespace zelvane {

namespace {

QFrame* verticalDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A label whose text is cut (at its end unless told otherwise) when the frame is too narrow.
class ElidingLabel final : public QLabel {
public:
    using QLabel::QLabel;
    void setElideMode(Qt::TextElideMode mode) { mode_ = mode; }
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(plainToolTip(text));
        relayout();
        updateGeometry();
    }
    const QString& fullText() const { return full_; }
    // Room for the whole text where there is, down to none where there is not. A character more
    // than its advance: the eliding measures the laid-out text, which may come out a pixel wider.
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        return {fontMetrics().horizontalAdvance(full_) + fontMetrics().averageCharWidth() + m.left() + m.right(),
                QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        relayout();
    }

private:
    void relayout() {
        const int room = std::max(0, contentsRect().width());
        QLabel::setText(fontMetrics().elidedText(full_, mode_, room));
    }
    QString full_;
    Qt::TextElideMode mode_ = Qt::ElideRight;
};

ElidingLabel* elided(QWidget* parent) {
    auto* l = new ElidingLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

}  // namespace

StatusBarSettings StatusBarSettings::of(const Preferences& preferences) {
    return {SizeTextFormat::of(preferences), preferences.value(PreferenceKeys::fileIncludeFolders)};
}

StatusBar::StatusBar(Preferences& preferences, ScanViewModel& viewModel, WindowSelections selections,
                     const ScanController& scanControl, FileViewResults& fileResults, HoverPathState& hoverPathState,
                     QWidget* parent)
    : QWidget(parent),
      settings_(preferences),
      viewModel_(viewModel),
      selections_(selections),
      scanControl_(scanControl),
      fileResults_(fileResults),
      hoverPathState_(hoverPathState) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));

    summary_ = elided(this);
    summary_->setFixedWidth(450);
    summary_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    summary_->setPalette(secondary);
    row->addWidget(summary_);
    row->addWidget(verticalDivider(this));
    // The path under the pointer keeps both its start and its name: it is cut in the middle.
    auto* hover = elided(this);
    hover->setElideMode(Qt::ElideMiddle);
    hover->setContentsMargins(12, 0, 12, 0);
    hover->setPalette(secondary);
    hover_ = hover;
    row->addWidget(hover_, 1);
    totalsDivider_ = verticalDivider(this);
    row->addWidget(totalsDivider_);
    totals_ = elided(this);
    totals_->setFixedWidth(400 + 8);
    totals_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    totals_->setContentsMargins(8, 0, 0, 0);
    totals_->setPalette(secondary);
    row->addWidget(totals_);
    stale_ = new QLabel(this);
    stale_->setText(localized("Changes on disk were missed: scan again to bring the result up to date"));
    // A root too large for the program's share of watches is not watched at all and says so in the
    // note beside: what this one means is a change that came and could not be followed.
    stale_->setToolTip(localized("Live monitoring could not follow every change (too many at once, an item replaced "
                                 "under its name, or a folder it could not read). The sizes shown may be out of date."));
    QPalette warning = palette();
    warning.setColor(QPalette::WindowText, QColor(196, 110, 0));
    stale_->setPalette(warning);
    stale_->setContentsMargins(8, 0, 0, 0);
    row->addWidget(stale_);
    // Long: it takes the room it needs before the hover path, is cut in the middle only where the
    // row is narrower (what is off, and how to turn it on, stay), and says it all in its tooltip,
    // with the folders not watched.
    auto* unwatched = elided(this);
    unwatched->setElideMode(Qt::ElideMiddle);
    unwatched->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    unwatched->setPalette(warning);
    unwatched->setContentsMargins(8, 0, 0, 0);
    row->addWidget(unwatched);
    unwatched_ = unwatched;
    expandAllNote_ = new QLabel(this);
    expandAllNote_->setTextFormat(Qt::PlainText);
    expandAllNote_->setPalette(warning);
    expandAllNote_->setContentsMargins(8, 0, 0, 0);
    row->addWidget(expandAllNote_);

    ScanViewModel& model = viewModel_;
    connect(&model, &ScanViewModel::rootLabelChanged, this, &StatusBar::refreshSummary);
    connect(&selections_.tabs, &MainWindowController::selectedTabChanged, this, [this] {
        refreshSummary();
        refreshTotals();
        refreshExpandAllNote();
    });
    connect(&selections_.tree, &NodeSelection::changed, this, &StatusBar::refreshSummary);
    connect(&selections_.file, &NodeSelection::changed, this, &StatusBar::refreshSummary);
    // Live changes alter the sizes of selected folders.
    connect(&scanControl_.liveUpdates(), &LiveUpdates::liveChanges, this, &StatusBar::refreshSummary);
    connect(&fileResults_, &FileViewResults::fileResultCountChanged, this, &StatusBar::refreshTotals);
    connect(&fileResults_, &FileViewResults::fileResultTotalSizeChanged, this, &StatusBar::refreshTotals);
    connect(&fileResults_, &FileViewResults::fileResultTotalAllocChanged, this, &StatusBar::refreshTotals);
    connect(&settings_, &SettingsWatch::changed, this, [this] {
        refreshSummary();
        refreshTotals();
    });
    connect(&hoverPathState_, &HoverPathState::pathChanged, this, &StatusBar::refreshHover);
    connect(&scanControl_.liveUpdates(), &LiveUpdates::resultIsStaleChanged, this, &StatusBar::refreshStale);
    connect(&scanControl_.liveUpdates(), &LiveUpdates::unwatchedRootsChanged, this, &StatusBar::refreshUnwatched);
    refreshSummary();
    refreshTotals();
    refreshHover();
    refreshStale();
    refreshUnwatched();
    refreshExpandAllNote();
}

void StatusBar::refreshSummary() {
    const SizeTextFormat size = settings_.current().sizes;
    const NodeSet selected = selections_.shown();
    const SelectionCountMode mode =
        selections_.tabs.selectedTab() == ContentTab::treeView ? SelectionCountMode::filesBelowFolders
                                                               : SelectionCountMode::nodes;
    auto* label = static_cast<ElidingLabel*>(summary_);
    if (selected.isEmpty()) {
        summaryJobs_.supersede();
        summaryPending_ = false;
        label->setFullText(withVisibleControlCharacters(viewModel_.rootLabel()));
        return;
    }
    if (size_t(selected.size()) <= summaryCountedHere_) {
        summaryJobs_.supersede();
        summaryPending_ = false;
        label->setFullText(selectionSummaryText(selectionTotals(selected, mode), size));
        return;
    }
    // Every file of a type or every row of a long list: the set is shared, not copied, and the
    // trees it points into are held until the job ends.
    summaryPending_ = true;
    runInBackground(
        this, summaryJobs_,
        [selected, mode, held = scanControl_.selectionHeld()](const CancelFlag& cancel) {
            return selectionTotals(selected, mode, &cancel);
        },
        [this, label, size](const SelectionTotals& totals) {
            summaryPending_ = false;
            label->setFullText(selectionSummaryText(totals, size));
        },
        // The summary shown is of another selection: none is shown.
        JobEnds{{}, [this, label](JobFailure failure) {
                    summaryPending_ = false;
                    label->setFullText(QString());
                    reportJobFailure(this, failure);
                }});
}

void StatusBar::refreshTotals() {
    const bool fileView = selections_.tabs.selectedTab() == ContentTab::fileView;
    totalsDivider_->setVisible(fileView);
    totals_->setVisible(fileView);
    if (!fileView) return;
    const StatusBarSettings& settings = settings_.current();
    static_cast<ElidingLabel*>(totals_)->setFullText(fileViewTotalsText(fileResults_.fileResultCount(), settings.fileIncludeFolders,
                                                                        fileResults_.fileResultTotalSize(),
                                                                        fileResults_.fileResultTotalAlloc(), settings.sizes));
}

void StatusBar::refreshHover() {
    static_cast<ElidingLabel*>(hover_)->setFullText(shownName(hoverPathState_.path().value_or(QString()), layoutDirection()));
}

void StatusBar::refreshStale() { stale_->setVisible(scanControl_.liveUpdates().resultIsStale()); }

void StatusBar::refreshUnwatched() {
    const LiveUpdates& live = scanControl_.liveUpdates();
    const std::vector<std::string>& roots = live.unwatchedRoots();
    unwatched_->setVisible(!roots.empty());
    // While it is shown, the note is served first: the hover path takes what is left.
    if (auto* row = qobject_cast<QHBoxLayout*>(layout())) row->setStretchFactor(hover_, roots.empty() ? 1 : 0);
    if (roots.empty()) return;
    const size_t count = live.watchedRootCount();
    const QString text =
        roots.size() >= count
            ? localized("Live monitoring is off for this scan: it would take more than this program's share of the "
                        "system's file-watch limit (raise fs.inotify.max_user_watches)")
            : fillPlaceholders(localized("Live monitoring is off for %@ of the %@ scanned folders: they would take more "
                                         "than this program's share of the system's file-watch limit (raise "
                                         "fs.inotify.max_user_watches)"),
                               {QLocale().toString(qulonglong(roots.size())), QLocale().toString(qulonglong(count))});
    QStringList lines{text};
    for (const std::string& root : roots) lines << shownName(qStringFromPathBytes(root), layoutDirection());
    auto* label = static_cast<ElidingLabel*>(unwatched_);
    label->setFullText(text);
    label->setToolTip(plainToolTip(lines.join(QLatin1Char('\n'))));
}

void StatusBar::setExpandAllStopped(bool stopped, size_t rowLimit) {
    expandAllStopped_ = stopped;
    expandAllNote_->setText(fillPlaceholders(localized("Expand All opens at most %@ rows; open the other folders one at a time"),
                                             {QLocale().toString(qulonglong(rowLimit))}));
    refreshExpandAllNote();
}

void StatusBar::refreshExpandAllNote() {
    expandAllNote_->setVisible(expandAllStopped_ && selections_.tabs.selectedTab() == ContentTab::treeView);
}

}  // namespace zelvane
