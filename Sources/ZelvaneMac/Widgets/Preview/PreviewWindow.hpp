#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "ZelvaneMac/Actions/PreviewContent.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace zelvane {

class DedicatedWorker;
class PreviewImageView;

// A small window that previews items one at a time: a picture, the start of a text file, or the
// item's icon, type and size with an "Open" button. Left and right (or the buttons) step through
// the items; Space and Escape close it. An item is read on a thread of the window's own, since
// its file system may not answer (a FUSE program or network server that stopped): until it is
// read the window names it alone, and a newer item or the window's end lets the read go.
class PreviewWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Shows the items (exact path bytes) from the first, and brings the window to the front.
    void showItems(std::vector<std::string> paths);
    int itemCount() const { return int(paths_.size()); }
    int currentIndex() const { return index_; }
    void showItem(int index);
    const PreviewContent& currentContent() const { return content_; }
    // Whether the shown item is still being read.
    bool loading() const { return loading_; }
    // Where a picture is drawn, in the window's coordinates; empty when none is shown.
    QRect shownImageRect() const;

signals:
    // "Open", with the shown item's path bytes.
    void openRequested(const std::string& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showContent();

    std::vector<std::string> paths_;
    int index_ = 0;
    PreviewContent content_;
    bool loading_ = false;
    std::unique_ptr<DedicatedWorker> loader_;
    QStackedWidget* pages_ = nullptr;
    PreviewImageView* imageView_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
    QLabel* iconLabel_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* factsLabel_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
};

}  // namespace zelvane
