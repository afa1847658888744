// The rules of a backup set: each narrows the set by extension, size,
// modification or creation date, file name or folder name. Rules are held
// in groups: the rules of one group must all pass, and the set accepts a
// file when any group passes.
//
// The configuration store loads one rule per row of the rules table and
// picks the Init function by the row's type and operator; EvaluateRules is
// asked by BackupSet::IncludesFile for every candidate file.
//
// Thread-safety: rules are plain values; EvaluateRules reads them and uses
// the StatMachine it is given, which belongs to the calling thread.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>
#include <optional>
#include <vector>

class StatMachine;

enum class RuleType : std::int32_t {
    Extension = 0,
    Size = 1,
    Modified = 2,
    Created = 3,
    FileName = 4,
    FolderName = 5,
};

// One number space for every rule type; which operators a type uses is in
// EvaluateRules.
enum class RuleOperator : std::uint32_t {
    Equal = 0,
    Less = 1,
    Greater = 2,
    Between = 3,
    NotEqual = 4,
    BeginsWith = 5,
    NotBeginsWith = 6,
    EndsWith = 7,
    NotEndsWith = 8,
};

// On a folder-name rule's operator: compare every folder above the file,
// not only the one that holds it.
constexpr std::uint32_t AnyParentFolder = 0x80000000u;

struct BackupSetRule {
    // type Extension, operator Equal.
    void InitExtensionRule(const wxArrayString& list, std::int32_t group, bool include);
    // type Size.
    void InitSizeRule(RuleOperator op, std::int64_t size, std::int32_t group, bool include);
    // type Modified or Created; the date becomes startDate.
    void InitDateRule(RuleType type, RuleOperator op, std::optional<std::int64_t> date, std::int32_t group,
                      bool include);
    // operator Between.
    void InitDateRangeRule(bool include, std::optional<std::int64_t> start, std::optional<std::int64_t> end,
                           std::int32_t group, RuleType type);
    // type FileName or FolderName; op may carry AnyParentFolder.
    void InitListRule(RuleType type, std::uint32_t op, const wxArrayString& list, std::int32_t group, bool include);

    // The operator without the AnyParentFolder flag.
    RuleOperator Operator() const { return static_cast<RuleOperator>(op & ~AnyParentFolder); }

    // Keep the files that match (true) or those that do not (false).
    bool include = true;
    RuleType type = RuleType::Extension;
    // A RuleOperator value; a folder-name rule may add AnyParentFolder.
    std::uint32_t op = 0;
    // Extensions of an extension rule, names of a name rule.
    wxArrayString extensions;
    // Bytes, for a size rule.
    std::int64_t size = 0;
    // Milliseconds since 1970-01-01 UTC; none when the stored date was NULL
    // or unreadable, and a date rule without its dates has no effect.
    std::optional<std::int64_t> startDate;
    std::optional<std::int64_t> endDate;
    // Rules of one group are joined by AND, groups by OR.
    std::int32_t andOpGroup = 0;
};

// The set's rules in the order of their ids; copying copies every rule.
using BackupSetRuleArray = std::vector<BackupSetRule>;

// True when the rules accept the file: no rules, or some group of rules
// that stand together whose every rule passes. The attribute record is
// asked for at most once, and only when a size or date rule is judged.
bool EvaluateRules(const BackupSetRuleArray& rules, const wxString& path, StatMachine& attributes);

// The name comparison of file-name and folder-name rules, ignoring case.
bool MatchRuleStringList(RuleOperator op, const wxString& name, const wxArrayString& list);
