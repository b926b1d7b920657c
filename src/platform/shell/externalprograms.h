// Starting the user's external programs and showing a file in the file manager. Programs are
// started with an argument vector, never through a shell, so that a file name is always one
// argument whatever characters it holds.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QObject;

namespace orbipix {

// The arguments for an external program from its parameter text and the file it runs on.
// The text is split into words first (blanks separate them; double or single quotes group
// blanks into one word and are removed), then the placeholders are replaced inside each word:
// "(filename)" by the file's path, "(filepath)" by its folder with a final slash,
// "(filebodyWithExt)" by its name and "(filebodyWithoutExt)" by its name without extension
// (letter case ignored). An empty text or "(filename)" alone gives the path alone; a text
// without "(filename)" (exact case) gives the path followed by the text's words unchanged.
QStringList ExternalProgramArguments(const QString& parameterText, const QString& filePath);

// Starts a program detached from this one; false when it could not be started.
using TProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
bool StartProgram(const QString& program, const QStringList& arguments);
// Replaces how programs are started (tests record instead); returns the starter it replaces.
// An empty starter restores the real one.
TProgramStarter SetProgramStarter(TProgramStarter starter);

// Shows the file selected in the user's file manager (the freedesktop FileManager1 ShowItems
// call on the session bus); when no file manager answers, opens the file's folder with the
// folder's opener (xdg-open). A folder path opens that folder. Nothing waits on the window's
// thread: the bus call is asynchronous and the opener runs as a process whose end is watched.
// `done` gets whether either showed it, on the thread of `context`; it is not called once
// context has gone.
void ShowInFileManagerAsync(const QString& path, QObject* context, std::function<void(bool)> done);
// The program that opens a folder when no file manager answers (a test puts its own in).
QString& FolderOpenerProgram();
// The ShowItems call: the file URIs; true when a file manager took them.
using TShowItemsCall = std::function<bool(const QStringList& uris)>;
TShowItemsCall SetShowItemsCall(TShowItemsCall call);

// Shows the properties of a file or folder in the user's file manager (the FileManager1
// ShowItemProperties call, sent without waiting for its answer); false when the path does not
// exist or there is no session bus to send it on.
bool ShowItemProperties(const QString& path);
TShowItemsCall SetShowPropertiesCall(TShowItemsCall call);

} // namespace orbipix
