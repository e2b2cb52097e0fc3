#pragma once

#include <QString>
#include <QStringList>

namespace zelvane {

class VolumeChoice;

// Where the window's open panels (a folder or a CSV/TSV file to scan, a folder for the multi-root
// sheet) start: the folder the last one ended in while it still exists, else the home folder;
// never the working folder the program happened to be started from.
QString openPanelStartFolder(const VolumeChoice& choice);
// Remembers the folder that holds what an open panel returned (for a chosen folder, its parent, so
// that the next panel shows it beside its siblings). An empty choice changes nothing.
void rememberOpenPanelChoice(VolumeChoice& choice, const QString& chosenPath);

// The first of `folders` that names an existing folder, else the home folder. They are looked at on
// a thread of their own, and waited for a moment at most: a folder on a mount that does not answer
// (where a panel opened in it would wait as well) counts as missing.
QString existingFolderOrHome(const QStringList& folders);
inline QString existingFolderOrHome(const QString& folder) { return existingFolderOrHome(QStringList{folder}); }

}  // namespace zelvane
