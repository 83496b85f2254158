#include "records/conditions.h"

#include "records/record_json.h"

#include <nlohmann/json.hpp>

IfCondition IfCondition::fromJson(const Json &json)
{
    recordjson::requireObject(json, "condition");
    IfCondition c;
    c.field =
        recordjson::enumeration(json, "field", IfConditionField::value, &ifConditionFieldFromName);
    c.op = recordjson::enumeration(json, "operator", IfOperator::equals, &ifOperatorFromName);
    c.value = recordjson::text(json, "value", QString());
    return c;
}

Json IfCondition::toJson() const
{
    Json j = Json::object();
    j["field"] = enumName(field);
    j["operator"] = enumName(op);
    j["value"] = value;
    return j;
}

ScanCondition ScanCondition::fromJson(const Json &json)
{
    recordjson::requireObject(json, "condition");
    ScanCondition c;
    c.field =
        recordjson::enumeration(json, "field", ConditionField::rawValue, &conditionFieldFromName);
    c.op = recordjson::enumeration(json, "operator", ConditionOperator::equals,
                                   &conditionOperatorFromName);
    c.value = recordjson::text(json, "value", QString());
    return c;
}

Json ScanCondition::toJson() const
{
    Json j = Json::object();
    j["kind"] = "condition";
    j["field"] = enumName(field);
    j["operator"] = enumName(op);
    j["value"] = value;
    return j;
}

ConditionGroup ConditionGroup::fromJson(const Json &json)
{
    recordjson::requireObject(json, "condition group");
    ConditionGroup g;
    g.logic = recordjson::enumeration(json, "logic", GroupLogic::and_, &groupLogicFromName);
    if (const Json *items = recordjson::array(json, "items")) {
        for (const Json &item : *items) {
            recordjson::requireObject(item, "condition group item");
            const auto kind = item.find("kind");
            if (kind != item.end() && kind->is_string() &&
                kind->get<std::string>() == "condition") {
                g.items.append({ScanCondition::fromJson(item)});
            } else {
                g.items.append({ConditionGroup::fromJson(item)});
            }
        }
    }
    return g;
}

Json ConditionGroup::toJson() const
{
    Json j = Json::object();
    j["logic"] = enumName(logic);
    Json list = Json::array();
    for (const ConditionItem &item : items) {
        std::visit([&list](const auto &node) { list.push_back(node.toJson()); }, item.node);
    }
    j["items"] = std::move(list);
    return j;
}

ConditionGroup ConditionGroup::deepCopy() const
{
    // Items are held by value, so a copy shares nothing that can change.
    return *this;
}

bool ConditionGroup::operator==(const ConditionGroup &other) const
{
    return logic == other.logic && items == other.items;
}
