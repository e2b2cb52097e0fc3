/*
 * A rounded accent-coloured control that joins a Scan/Cancel push button, a thin white divider and
 * a chevron tool button opening a one-item menu. The constructor creates the row layout, then adds
 * the scan button, the divider and the chevron in that order; both helpers append through
 * layout(), so they only work after it exists. setScanning swaps the button's label and disables
 * the chevron while a scan runs, and setDimmed disables the button and repaints the background at
 * reduced alpha. The menu offers the switch to or from administrator, chosen by isRunningElevated,
 * and triggers scanAsAdminRequested or scanAsNonAdminRequested.
 */
#include "ZelvaneMac/Widgets/MainWindow/TopBar/ScanCapsule.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <utility>

#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Window/RelaunchCommands.hpp"

namespace zelvane {

namespace {

// An orange shield: the mark of a process running as administrator.
QIcon adminShieldIcon() {
    // Drawn at 32 by 32 device pixels and later given ratio 2, so it lays out as a 16-point icon,
    // the 16 counted in addScanButton's iconExtra.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline runs from the top point at (16, 2) to the right shoulder, curves down to the
    // bottom point at (16, 30) and mirrors back up the left side.
    QPainterPath shield;
    shield.moveTo(16, 2);
    shield.lineTo(28, 7);
    shield.cubicTo(28, 19, 23, 26, 16, 30);
    shield.cubicTo(9, 26, 4, 19, 4, 7);
    shield.closeSubpath();
    painter.fillPath(shield, QColor(255, 149, 0));
    // A white rectangle in the lower middle with a 2-pixel half-ring above it; drawArc counts in
    // sixteenths of a degree, so 180 * 16 is the upper half circle.
    painter.fillRect(QRectF(12, 14, 8, 7), Qt::white);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawArc(QRectF(13, 9, 6, 9), 0, 180 * 16);
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

// The chevron of the administrator menu: white, or white at 0.4 while the menu is not offered, so
// that it reads as disabled on the accent colour rather than as the style's greyed arrow.
QIcon chevronIcon() {
    constexpr int kSize = 10;
    QIcon icon;
    // Two modes times two scales gives four pixmaps, so the icon has a sharp image for both the
    // enabled and disabled state on normal and double-density screens.
    for (const auto& [mode, alpha] : {std::pair{QIcon::Normal, 1.0}, std::pair{QIcon::Disabled, 0.4}})
        for (int scale : {1, 2}) {
            QPixmap pixmap(kSize * scale, kSize * scale);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // Scaling the painter lets one set of 10-unit coordinates serve both pixmap sizes.
            painter.scale(scale, scale);
            QColor white(Qt::white);
            white.setAlphaF(float(alpha));
            painter.setPen(QPen(white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // A V from (1.5, 3.5) down to (5, 7) and up to (8.5, 3.5), inside the 10-unit square.
            painter.drawPolyline(QPolygonF{QPointF(1.5, 3.5), QPointF(5, 7), QPointF(8.5, 3.5)});
            painter.end();
            pixmap.setDevicePixelRatio(scale);
            icon.addPixmap(pixmap, mode);
        }
    return icon;
}

// Works on a copy, which the caller sets back on its widget.
QPalette whiteText(QPalette palette) {
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::white);
    return palette;
}

}  // namespace

ScanCapsule::ScanCapsule(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // No margins or spacing, so the three parts touch and the rounded background painted in
    // paintEvent lies behind all of them.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    addScanButton();
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    // 14 pixels tall inside the 24-pixel buttons, centred by the AlignVCenter below.
    divider->setFixedSize(1, 14);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.6); background: rgba(255,255,255,0.6);"));
    row->addWidget(divider, 0, Qt::AlignVCenter);
    addChevron();
    // An empty string leaves the control with no tooltip when not elevated.
    setToolTip(isRunningElevated() ? localized("Running as Administrator") : QString());
}

void ScanCapsule::addScanButton() {
    const bool elevated = isRunningElevated();
    // The button gets no text here; it stays blank until setScanning is first called.
    scanButton_ = new QPushButton(this);
    scanButton_->setFlat(true);
    scanButton_->setAutoDefault(false);
    scanButton_->setCursor(Qt::PointingHandCursor);
    scanButton_->setPalette(whiteText(scanButton_->palette()));
    scanButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: white; background: transparent; }"));
    if (elevated) {
        scanButton_->setIcon(adminShieldIcon());
        scanButton_->setLayoutDirection(Qt::RightToLeft);  // the shield after the text
    }
    // One width for both labels, never below 85, so the button does not jump when it switches.
    const QFontMetrics metrics(scanButton_->font());
    // 16 for the shield icon plus 4 for the gap beside the text; unelevated buttons have no icon
    // and add nothing.
    const int iconExtra = elevated ? 4 + 16 : 0;
    // The button's own padding comes on top of a label, so a longer one than English is not clipped.
    constexpr int kPadding = 12;
    // For example, with "Scan" at 30 and "Cancel" at 45 pixels and no icon, the candidates are 42,
    // 57 and 85, so the width is 85; elevated, Cancel gives 77 and 85 still wins.
    const int labelWidth = std::max({metrics.horizontalAdvance(localized("Scan")) + iconExtra + kPadding,
                                     metrics.horizontalAdvance(localized("Cancel")) + iconExtra + kPadding, 85});
    // 24 high, the same as the chevron, so the row keeps one height.
    scanButton_->setFixedSize(labelWidth, 24);
    layout()->addWidget(scanButton_);
}

void ScanCapsule::addChevron() {
    chevron_ = new QToolButton(this);
    chevron_->setIcon(chevronIcon());
    chevron_->setIconSize(QSize(10, 10));
    chevron_->setAutoRaise(true);
    // 20 wide, which showAdminMenu adds to the button width to size the menu.
    chevron_->setFixedSize(20, 24);
    chevron_->setAccessibleName(localized("Admin mode options"));
    chevron_->setStyleSheet(QStringLiteral("QToolButton { border: none; color: white; background: transparent; }"));
    chevron_->setPalette(whiteText(chevron_->palette()));
    layout()->addWidget(chevron_);
    connect(chevron_, &QToolButton::clicked, this, &ScanCapsule::showAdminMenu);
}

void ScanCapsule::setScanning(bool scanning) {
    scanButton_->setText(scanning ? localized("Cancel") : localized("Scan"));
    // A disabled chevron shows the 0.4-alpha pixmap made for QIcon::Disabled.
    chevron_->setEnabled(!scanning);
}

void ScanCapsule::setDimmed(bool dimmed) {
    // The enabled state is applied on every call, but the background is repainted only when the
    // dimmed flag actually changes.
    scanButton_->setEnabled(!dimmed);
    if (dimmed_ == dimmed) return;
    dimmed_ = dimmed;
    update();
}

void ScanCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The palette's Highlight colour fills the whole widget; the child buttons have transparent
    // backgrounds, so it shows through them.
    QColor accent = palette().color(QPalette::Highlight);
    // Dimmed, the same colour is drawn at 0.4 alpha instead of opaque.
    if (dimmed_) accent.setAlphaF(0.4f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(path, accent);
}

void ScanCapsule::showAdminMenu() {
    // Does nothing while the chevron is disabled, that is, during a scan.
    if (!chevron_->isEnabled()) return;
    QMenu menu(this);
    // buttonWidth serves twice: the menu is at least button plus 1-pixel divider plus chevron wide
    // (85 + 1 + 20 = 106 for the narrowest button), and the popup point is moved left by button
    // plus divider.
    const int buttonWidth = scanButton_->width();
    menu.setMinimumWidth(buttonWidth + 1 + chevron_->width());
    // Elevated, the only entry returns to a normal run; otherwise the entry, marked with the
    // shield, asks for an administrator run. exec blocks until the menu closes, and the menu is
    // destroyed on return.
    if (isRunningElevated())
        menu.addAction(localized("Scan as Non-Admin"), this, &ScanCapsule::scanAsNonAdminRequested);
    else
        menu.addAction(adminShieldIcon(), localized("Scan as Admin"), this, &ScanCapsule::scanAsAdminRequested);
    // Under the left edge of the Scan button, as wide as the whole control.
    menu.exec(chevron_->mapToGlobal(QPoint(-(buttonWidth + 1), chevron_->height() + 4)));
}

}  // namespace zelvane
