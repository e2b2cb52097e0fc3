/*
 * A row under the picker with a status text, two clickable warning notes and a checkable filter
 * toggle. The constructor lays them out left to right with a stretch after the status, so the
 * notes and toggle sit at the trailing end, then connects three view-model signals to refresh and
 * calls it once so the row is correct before any signal arrives. refresh rewrites the status from
 * the scan state and last duration and shows each note only when accessDeniedNoteVisible allows it
 * for its list's size. The filter toggle and PaneToggles mirror each other's state.
 */
#include "ZelvaneMac/Widgets/MainWindow/TopBar/ScanStatusLine.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Widgets/Common/FilterIcon.hpp"
#include "ZelvaneMac/Widgets/Common/TextStyles.hpp"
#include "ZelvaneMac/Window/PaneToggles.hpp"
#include "ZelvaneMac/Window/ScanStatusTexts.hpp"

namespace zelvane {

// Both the view model and the pane toggles are held by reference, so they must outlive this
// widget.
ScanStatusLine::ScanStatusLine(const ScanViewModel& viewModel, PaneToggles& panes, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      panes_(panes) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    status_ = new QLabel(this);
    status_->setFont(calloutFont());
    status_->setPalette(secondaryTextPalette());
    row->addWidget(status_);
    // The stretch pushes everything added after it to the trailing edge, with 4 extra pixels
    // before the first note.
    row->addStretch(1);
    row->addSpacing(4);
    // addNote appends to the layout, so the order of these calls is the order on screen.
    deniedNote_ = addNote(localized("Access to some folders was denied"));
    connect(deniedNote_, &QPushButton::clicked, this, &ScanStatusLine::accessDeniedFoldersAsked);
    notReadNote_ = addNote(localized("Some folders were not read"));
    connect(notReadNote_, &QPushButton::clicked, this, &ScanStatusLine::foldersNotReadAsked);
    addFilterToggle();

    const ScanViewModel& model = viewModel_;
    // refresh also reads the not-read list, so that note is brought up to date with these same
    // three signals.
    connect(&model, &ScanViewModel::scanStateChanged, this, &ScanStatusLine::refresh);
    connect(&model, &ScanViewModel::lastScanDurationChanged, this, &ScanStatusLine::refresh);
    connect(&model, &ScanViewModel::lastScanAccessDeniedPathsChanged, this, &ScanStatusLine::refresh);
    refresh();
}

QPalette ScanStatusLine::secondaryTextPalette() const {
    // Buttons draw their words in ButtonText, labels in WindowText: the note is a button.
    QPalette secondary = palette();
    // Copies the widget's current palette and changes only the two text roles to the secondary
    // colour.
    const QColor colour = secondaryTextColor(secondary);
    secondary.setColor(QPalette::WindowText, colour);
    secondary.setColor(QPalette::ButtonText, colour);
    return secondary;
}

// Builds a flat, underlined caption with an 11-point warning icon, zero padding and left-aligned
// text so it reads as a link; the returned pointer lets the caller connect its click.
QPushButton* ScanStatusLine::addNote(const QString& text) {
    auto* note = new QPushButton(this);
    note->setFlat(true);
    note->setAutoDefault(false);
    note->setCursor(Qt::PointingHandCursor);
    note->setText(text);
    note->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    note->setIconSize(QSize(11, 11));
    QFont caption = captionFont();
    caption.setUnderline(true);
    note->setFont(caption);
    note->setPalette(secondaryTextPalette());
    note->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; text-align: left; }"));
    layout()->addWidget(note);
    return note;
}

void ScanStatusLine::addFilterToggle() {
    filterToggle_ = new QToolButton(this);
    filterToggle_->setCheckable(true);
    filterToggle_->setAutoRaise(true);
    filterToggle_->setIcon(filterIcon(secondaryTextColor(palette()), 12));
    filterToggle_->setToolTip(localized("Filter Scan Results"));
    layout()->addWidget(filterToggle_);
    // The checked state is set before toggled is connected, so the initial value is not written
    // back to PaneToggles.
    filterToggle_->setChecked(panes_.showFilterPanel());
    connect(filterToggle_, &QToolButton::toggled, this, [this](bool on) { panes_.setShowFilterPanel(on); });
    // The two connections cannot loop: setChecked with an unchanged state emits no toggled signal.
    connect(&panes_, &PaneToggles::showFilterPanelChanged, filterToggle_, &QToolButton::setChecked);
}

void ScanStatusLine::refresh() {
    const ScanViewModel& model = viewModel_;
    status_->setText(scanStatusText(model.scanState(), model.lastScanDuration()));
    // Both notes use the same visibility rule and differ only in which list's size they pass.
    deniedNote_->setVisible(accessDeniedNoteVisible(model.scanState(), model.lastScanAccessDeniedPaths().size()));
    // A run whose result shows folders it did not finish says so the same way.
    notReadNote_->setVisible(accessDeniedNoteVisible(model.scanState(), model.lastScanFoldersNotRead().size()));
}

}  // namespace zelvane
