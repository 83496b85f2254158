#pragma once

#include "core/base/json_util.h"
#include "records/workflow_enums.h"

#include <QList>
#include <QString>

#include <variant>

// The condition of an If action, evaluated on the chain context.
struct IfCondition {
    IfConditionField field = IfConditionField::value;
    IfOperator op = IfOperator::equals;
    QString value;

    static IfCondition fromJson(const Json &json);
    Json toJson() const;
    IfCondition copy() const { return *this; }

    bool operator==(const IfCondition &) const = default;
};

// A condition on one of a scan's fields, used by export column rules.
struct ScanCondition {
    ConditionField field = ConditionField::rawValue;
    ConditionOperator op = ConditionOperator::equals;
    QString value;

    static ScanCondition fromJson(const Json &json);
    Json toJson() const;
    ScanCondition copy() const { return *this; }

    bool operator==(const ScanCondition &) const = default;
};

struct ConditionItem;

// Conditions and nested groups combined with and / or.
struct ConditionGroup {
    GroupLogic logic = GroupLogic::and_;
    QList<ConditionItem> items;

    static ConditionGroup fromJson(const Json &json);
    Json toJson() const;
    ConditionGroup deepCopy() const;

    bool operator==(const ConditionGroup &other) const;
};

// One element of a group's items: a condition or a nested group.
struct ConditionItem {
    std::variant<ScanCondition, ConditionGroup> node;

    bool operator==(const ConditionItem &) const = default;
};
