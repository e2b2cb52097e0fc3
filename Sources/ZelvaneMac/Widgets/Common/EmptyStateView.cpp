#include "ZelvaneMac/Widgets/Common/EmptyStateView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ZelvaneMac/Widgets/Common/TextStyles.hpp"

namespace zelvane {

namespace {

constexpr int kSymbolSize = 40;
constexpr int kImageFrame = 48;
constexpr int kColumnWidth = 560;

// The symbols are line drawings on a 40 x 40 grid, in one colour, with strokes of about the
// weight of regular text at that size; each fills the square about as much as the others.
void drawSymbol(QPainter& painter, EmptyStateSymbol symbol, const QColor& colour) {
    constexpr qreal kStroke = 3.2;
    const auto pen = [&](qreal width) { return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); };
    painter.setBrush(Qt::NoBrush);
    switch (symbol) {
    case EmptyStateSymbol::magnifyingGlass:
        painter.setPen(pen(kStroke));
        painter.drawEllipse(QPointF(17, 17), 12, 12);
        painter.setPen(pen(4.4));
        painter.drawLine(QPointF(25.9, 25.9), QPointF(35.5, 35.5));
        break;
    case EmptyStateSymbol::exclamationTriangle: {
        painter.setPen(pen(kStroke));
        painter.drawPolygon(QPolygonF{QPointF(20, 4.5), QPointF(37, 34), QPointF(3, 34)});
        painter.setPen(pen(3.6));
        painter.drawLine(QPointF(20, 14), QPointF(20, 23.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(20, 29), 2.1, 2.1);
        break;
    }
    case EmptyStateSymbol::xmarkCircle:
        painter.setPen(pen(kStroke));
        painter.drawEllipse(QPointF(20, 20), 16.5, 16.5);
        painter.drawLine(QPointF(14, 14), QPointF(26, 26));
        painter.drawLine(QPointF(26, 14), QPointF(14, 26));
        break;
    }
}

// The symbol `points` wide and high at the screen's pixel ratio. It is drawn opaque and then
// given the colour's alpha as a whole, so that strokes that cross do not show darker.
QPixmap symbolPixmap(EmptyStateSymbol symbol, const QColor& colour, int points, qreal dpr) {
    const int pixels = qRound(points * dpr);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(pixels / 40.0, pixels / 40.0);
    drawSymbol(painter, symbol, QColor(colour.red(), colour.green(), colour.blue()));
    painter.resetTransform();
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(pixmap.rect(), QColor(0, 0, 0, colour.alpha()));
    painter.end();
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QLabel* centredLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

EmptyStateView::EmptyStateView(const QString& title, Icon icon, const QString& description, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)) {
    // The texts wrap inside a column of readable width that stays centred both ways; widgets in it
    // take the column's width, so wrapped text is measured against the width it really gets.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* columnWidget = new QWidget(this);
    columnWidget->setMaximumWidth(kColumnWidth);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(columnWidget);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    iconLabel_ = new QLabel(columnWidget);
    iconLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_ = centredLabel(columnWidget);
    titleLabel_->setFont(title2Font(QFont::DemiBold));
    descriptionLabel_ = centredLabel(columnWidget);
    column_->addWidget(iconLabel_, 0, Qt::AlignHCenter);
    column_->addWidget(titleLabel_);
    column_->addWidget(descriptionLabel_);
    row->addWidget(columnWidget, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    setTitle(title);
    setDescription(description);
    renderIcon();
}

void EmptyStateView::setTitle(const QString& title) { titleLabel_->setText(title); }

void EmptyStateView::setDescription(const QString& description) {
    descriptionLabel_->setText(description);
    QPalette palette = descriptionLabel_->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(this->palette()));
    descriptionLabel_->setPalette(palette);
    descriptionLabel_->setVisible(descriptionWidget_ == nullptr && !description.isEmpty());
}

void EmptyStateView::setDescriptionWidget(QWidget* widget) {
    if (descriptionWidget_) descriptionWidget_->deleteLater();
    descriptionWidget_ = widget;
    descriptionLabel_->setVisible(widget == nullptr && !descriptionLabel_->text().isEmpty());
    if (widget) {
        widget->setParent(descriptionLabel_->parentWidget());
        // Secondary text unless the host's widget chose its own colours.
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, secondaryTextColor(this->palette()));
        widget->setPalette(palette);
        column_->addWidget(widget);
    }
}

void EmptyStateView::setIcon(Icon icon) {
    icon_ = std::move(icon);
    renderIcon();
}

QPixmap EmptyStateView::iconPixmap() const { return iconLabel_->pixmap(); }

void EmptyStateView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        renderIcon();
        setDescription(descriptionLabel_->text());
    }
    QWidget::changeEvent(event);
}

void EmptyStateView::renderIcon() {
    const qreal dpr = devicePixelRatioF();
    QPixmap pixmap;
    if (const auto* symbol = std::get_if<EmptyStateSymbol>(&icon_)) {
        // Tinted as text of the secondary style is, so it follows a light or dark palette.
        pixmap = symbolPixmap(*symbol, secondaryTextColor(palette()), kSymbolSize, dpr);
    } else if (const auto* image = std::get_if<QImage>(&icon_); image && !image->isNull()) {
        const QSize fitted = image->size().scaled(QSize(kImageFrame, kImageFrame) * dpr, Qt::KeepAspectRatio);
        pixmap = QPixmap::fromImage(image->scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(dpr);
    }
    iconLabel_->setPixmap(pixmap);
    iconLabel_->setVisible(!pixmap.isNull());
    if (std::holds_alternative<QImage>(icon_)) {
        iconLabel_->setFixedSize(kImageFrame, kImageFrame);
    } else {
        iconLabel_->setMinimumSize(0, 0);
        iconLabel_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

}  // namespace zelvane
