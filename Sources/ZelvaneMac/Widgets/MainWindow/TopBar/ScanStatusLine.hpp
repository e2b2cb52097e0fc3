#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace zelvane {

class PaneToggles;
class ScanViewModel;

// The line under the volume picker: what the last or running scan did, the notes that some folders
// could not be read or were not read in full (each opens its list), and the toggle of the filter
// panel.
class ScanStatusLine final : public QWidget {
    Q_OBJECT
public:
    explicit ScanStatusLine(const ScanViewModel& viewModel, PaneToggles& panes, QWidget* parent = nullptr);

    QLabel* statusLabel() const { return status_; }
    QPushButton* accessDeniedNote() const { return deniedNote_; }
    QPushButton* notReadNote() const { return notReadNote_; }
    QToolButton* filterToggle() const { return filterToggle_; }

signals:
    // The note was clicked: the list of the folders that could not be read is wanted.
    void accessDeniedFoldersAsked();
    // The list of the folders the scan stopped before reading in full is wanted.
    void foldersNotReadAsked();

private:
    QPalette secondaryTextPalette() const;
    QPushButton* addNote(const QString& text);
    void addFilterToggle();
    void refresh();

    const ScanViewModel& viewModel_;
    PaneToggles& panes_;
    QLabel* status_ = nullptr;
    QPushButton* deniedNote_ = nullptr;
    QPushButton* notReadNote_ = nullptr;
    QToolButton* filterToggle_ = nullptr;
};

}  // namespace zelvane
