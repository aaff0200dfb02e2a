// The backup, exclusion and scheduled lists: the meta.data of the engine's rules
// "Group1", "Group0" and "ChangeJournal", read from a fresh snapshot and written back
// with a "rule" command.
#include <algorithm>

#include "agent/automation/agent.h"
#include "agent/automation/agent_guard.h"
#include "agent/automation/report_error.h"
#include "agent/list_text.h"
#include "agent/text_out.h"

namespace {

// These are the engine rules whose meta.data holds the backup, exclusion and scheduled lists, each
// one a "|"-separated text.
constexpr char16_t backup_rule[] = u"Group1";
constexpr char16_t exclusion_rule[] = u"Group0";
constexpr char16_t scheduled_rule[] = u"ChangeJournal";

// first_rule and last_rule differ only in the direction of the search. When a snapshot holds the
// same rule name twice, the exclusion and scheduled getters read the first one, while the backup
// getter and every edit use the last one.
const bf::parameters_rule* first_rule(const bf::parameters_database& database,
                                      std::u16string_view name) {
    const auto found = std::find_if(database.rules.begin(), database.rules.end(),
                                    [&](const bf::parameters_rule& r) { return r.name == name; });
    return found != database.rules.end() ? &*found : nullptr;
}

const bf::parameters_rule* last_rule(const bf::parameters_database& database,
                                     std::u16string_view name) {
    const auto found = std::find_if(database.rules.rbegin(), database.rules.rend(),
                                    [&](const bf::parameters_rule& r) { return r.name == name; });
    return found != database.rules.rend() ? &*found : nullptr;
}

}  // namespace

// Reads a fresh snapshot and returns the text of the last matching rule, or empty when there is
// none, so an add to a missing rule starts a new list.
std::u16string CAgent::get_rule_meta_data(std::u16string_view rule_name) {
    const bf::parameters_database database = fetch_database();
    const bf::parameters_rule* rule = last_rule(database, rule_name);
    return rule != nullptr ? rule->meta_data.str() : std::u16string();
}

// Sends the whole edited list back as one rule command, so an add or a remove is a snapshot read,
// an edit, and a full write.
void CAgent::set_rule_meta_data(std::u16string_view rule_name, std::u16string_view text) {
    bf::command_rule rule;
    rule.name = rule_name;
    rule.meta_data = text;
    // A refusal keeps the engine's own text: the caller learns why the list was not changed.
    execute(rule);
}

// Unlike add and remove, this reads no snapshot: the value is sent exactly as written, even when
// empty. Initialize then runs, which the tests see as a fresh get-database.
HRESULT CAgent::put_list(std::u16string_view rule_name, BSTR value) {
    return agent_guard([&] {
        // Sent directly: a failure keeps the engine's own text.
        bf::command_rule rule;
        rule.name = rule_name;
        rule.meta_data = com::bstr_view(value);
        execute(rule);
        return Initialize();
    });
}

// The new text comes from with_item_added over the current list. Adding an item that is already
// there sends the list unchanged: A|B plus B stays A|B.
HRESULT CAgent::add_to_list(std::u16string_view rule_name, BSTR value) {
    return agent_guard([&] {
        set_rule_meta_data(rule_name,
                           with_item_added(get_rule_meta_data(rule_name), com::bstr_view(value)));
        return Initialize();
    });
}

// As the tests show, removal drops every copy and all empty items: A|B|A without A gives B.
// Matching is case-sensitive, so removing x leaves X|Y as it was.
HRESULT CAgent::remove_from_list(std::u16string_view rule_name, BSTR value) {
    return agent_guard([&] {
        set_rule_meta_data(
            rule_name, with_item_removed(get_rule_meta_data(rule_name), com::bstr_view(value)));
        return Initialize();
    });
}

HRESULT CAgent::AddToBackupList(BSTR value) { return add_to_list(backup_rule, value); }

HRESULT CAgent::RemoveFromBackupList(BSTR bstrValue) {
    return remove_from_list(backup_rule, bstrValue);
}

HRESULT CAgent::AddToExclusionList(BSTR bstrValue) { return add_to_list(exclusion_rule, bstrValue); }

HRESULT CAgent::RemoveFromExclusionList(BSTR bstrValue) {
    return remove_from_list(exclusion_rule, bstrValue);
}

HRESULT CAgent::AddToScheduledList(BSTR bstrValue) { return add_to_list(scheduled_rule, bstrValue); }

HRESULT CAgent::RemoveFromScheduledList(BSTR bstrValue) {
    return remove_from_list(scheduled_rule, bstrValue);
}

HRESULT CAgent::put_BackupList(BSTR value) { return put_list(backup_rule, value); }

HRESULT CAgent::put_ExclusionList(BSTR value) { return put_list(exclusion_rule, value); }

HRESULT CAgent::put_ScheduledBackupList(BSTR value) { return put_list(scheduled_rule, value); }

// Reads the last Group1 rule. With none, it sets an empty text and returns E_FAIL with a reported
// description.
HRESULT CAgent::get_BackupList(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;
    return agent_guard([&] {
        const bf::parameters_database database = fetch_database();
        if (const auto* rule = last_rule(database, backup_rule)) {
            return return_text(rule->meta_data, pVal);
        }
        // If even the empty text cannot be returned, that failure is passed on in place of E_FAIL.
        const HRESULT hr = return_text(u"", pVal);
        if (FAILED(hr)) return hr;
        report_error("Could not find configuration information");
        return E_FAIL;
    });
}

// Reads the first Group0 rule. With none, it returns a bare E_FAIL and leaves *pVal null.
HRESULT CAgent::get_ExclusionList(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;  // also the answer when there is no rule: the empty text
    return agent_guard([&] {
        const bf::parameters_database database = fetch_database();
        if (const auto* rule = first_rule(database, exclusion_rule)) {
            return return_text(rule->meta_data, pVal);
        }
        return E_FAIL;
    });
}

// Reads the first ChangeJournal rule. With none, it sets an empty text and returns E_FAIL without
// reporting a description.
HRESULT CAgent::get_ScheduledBackupList(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;
    return agent_guard([&] {
        const bf::parameters_database database = fetch_database();
        if (const auto* rule = first_rule(database, scheduled_rule)) {
            return return_text(rule->meta_data, pVal);
        }
        const HRESULT hr = return_text(u"", pVal);
        return FAILED(hr) ? hr : E_FAIL;
    });
}
