#pragma once

#include "workflow/records/workflow.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The workflow export file (".tww"): one compact UTF-8 JSON object,
// {"tww_version": 2, "workflows": [...]}. Version 1 files carry a single workflow
// under "workflow". Shared by the Workflows tab and the command line.
namespace workflowfile {

inline constexpr int currentVersion = 2;

// The message shown for every file that cannot be imported.
QString invalidFileMessage();

QByteArray encode(const QList<Workflow> &workflows);

// The workflows of a file in file order, each under a new id, or nothing when the
// file is not a valid workflow export file. The actions get new ids too: action
// ids key e-mail passwords in the credential store, so an imported copy must not
// share them with the workflow it was exported from.
std::optional<QList<Workflow>> decode(const QByteArray &bytes);

// "<name>.tww" for one workflow, with \ / : * ? " < > | replaced by "_";
// "workflows.tww" for several.
QString proposedFileName(const QList<Workflow> &workflows);

} // namespace workflowfile
