#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;

namespace zelvane {

// Lists the folders the last scan could not open, with why that happens and what lifts it; or,
// the same way, those it stopped before reading in full. Holds no state: the window builds it
// anew from the scan model's list each time.
class AccessDeniedFoldersDialog final : public QDialog {
    Q_OBJECT
public:
    enum class Kind { accessDenied, notRead };
    explicit AccessDeniedFoldersDialog(const QStringList& paths, QWidget* parent = nullptr, Kind kind = Kind::accessDenied);

    static QString explanation(qsizetype count, Kind kind = Kind::accessDenied);

    QLabel* explanationLabel() const { return explanation_; }
    QListWidget* list() const { return list_; }

private:
    QLabel* explanation_ = nullptr;
    QListWidget* list_ = nullptr;
};

}  // namespace zelvane
