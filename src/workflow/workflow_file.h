#pragma once

#include "records/workflow.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The workflow export file (".tww"): one compact UTF-8 JSON object,
// {"tww_version": 2, "workflows": [...]}. Version 1 files carry a single workflow
// under "workflow". Shared by the Workflows tab and the command line.
namespace workflowfile {

inline constexpr int currentVersion = 2;
// Deeper JSON is refused: records are decoded recursively, and a file nesting If
// actions thousands deep would otherwise exhaust the stack.
inline constexpr int maxNestingDepth = 200;
// Larger files are refused unread; real exports are a few kilobytes.
inline constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

// The message shown for every file that cannot be imported.
QString invalidFileMessage();

QByteArray encode(const QList<Workflow> &workflows);

// The workflows of a file in file order, each under a new id, or nothing when the
// file is not a valid workflow export file. The actions get new ids too: action
// ids key e-mail passwords in the credential store, so an imported copy must not
// share them with the workflow it was exported from.
std::optional<QList<Workflow>> decode(const QByteArray &bytes);

// Reads and decodes the file at `path`; nothing when it cannot be read, is larger
// than maxFileBytes or is not a valid workflow export file.
std::optional<QList<Workflow>> readFile(const QString &path);

// Writes the file atomically: the old file stays whole when writing fails.
// Returns the error text, or nothing on success.
std::optional<QString> writeFile(const QString &path, const QList<Workflow> &workflows);

// "<name>.tww" for one workflow, with \ / : * ? " < > | replaced by "_";
// "workflows.tww" for several.
QString proposedFileName(const QList<Workflow> &workflows);

} // namespace workflowfile
