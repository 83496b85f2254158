#pragma once

#include "records/rule_action.h"
#include "records/workflow_enums.h"

#include <QString>

class AppLocalizations;

// Display texts of the workflow model in the language of `l10n`.

// As RuleAction::label, except that a delay gives "Delay" without its duration.
QString localizedRuleActionLabel(const AppLocalizations &l10n, const RuleAction &action);
QString localizedManipulateOpLabel(const AppLocalizations &l10n, ManipulateOp op);
// Empty for operations without a hint or second parameter.
QString localizedManipulateOpHint(const AppLocalizations &l10n, ManipulateOp op);
QString localizedManipulateOpParam1Label(const AppLocalizations &l10n, ManipulateOp op);
QString localizedManipulateOpParam2Label(const AppLocalizations &l10n, ManipulateOp op);
QString localizedIfOperatorLabel(const AppLocalizations &l10n, IfOperator op);
QString localizedStringOperatorLabel(const AppLocalizations &l10n, StringOperator op);
