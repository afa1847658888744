/*
 * Matches the session's writers against a fixed table and appends a backup set for a whole writer
 * or for each selectable component to the configuration's set list, in memory only; saving is left
 * to the caller. Each set carries one "VSS\" entry in its vssItems, and its guid is computed from
 * the writer id and component name, which is what lets a repeated pass recognise its own sets.
 * CheckBackupSetComponents goes the other way, from a set's entries back to the session's writers
 * and components.
 */
#include "vss/backup_sets/vss_backup_sets.h"

#include "platform/resources/utf16_text.h"
#include "platform/system/uuid_from_string.h"
#include "runtime/branding/branding_library.h"
#include "runtime/text/guid_text.h"
#include "stores/config/configuration_store.h"
#include "vss/backup_sets/vss_folder_index.h"
#include "vss/session/vss_backup.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

VSS_ID ParseGuid(const wchar_t* text)
{
    VSS_ID id{};
    UuidFromStringW(text, &id);
    return id;
}

// The writer whose sets follow the selection of the older set below.
const wchar_t kAliasedWriter[] = L"76fe1ac4-15f7-4bcd-987e-8e1acb462fb7";
const wchar_t kAliasSetGuid[] = L"b6d3b441-51d2-49c1-a96d-faac545a8de5";

// Ignores letter case, because the same GUID may be stored in upper or lower case. Both Add
// functions must ask here first, since AppendSet itself does not look for duplicates.
bool HasSet(ConfigurationStore& configuration, const wxString& guid)
{
    for (const BackupSet& set : configuration.GetSets().sets)
        if (set.guid.IsSameAs(guid, false))
            return true;
    return false;
}

// The row must be below the table's size; it is not checked. Without a branding text the name is
// just the "[VSS] " prefix.
wxString SetName(size_t row)
{
    const wchar_t* text = LoadBrandingText(GetKnownVssWriters()[row].textId);
    return wxS("[VSS] ") + wxString(text ? text : L"");
}

// The alias lookup runs while the arguments are evaluated, so it sees the list without the new
// set. Growing the vector can move all its elements: hold no reference to a BackupSet across this
// call.
void AppendSet(ConfigurationStore& configuration, const wxString& guid, const wxString& name, const wxString& entry,
               const VSS_ID& writerClassId)
{
    const PathSelectionTree vssItems = PathSelectionTree::FromEntries({PathEntry{entry, 7}});
    configuration.GetSets().sets.emplace_back(guid, name, BackupSetRuleArray(), PathSelectionTree(), vssItems, false,
                                              IsAliasSetSelected(writerClassId, configuration), false, false, false,
                                              -1);
}

// Looks only at the length and the dashes, not at whether the rest is hexadecimal. The two cases
// differ only at index 23, so 36 characters with dashes at 8, 13 and 18 are enough, and a name
// with 17 undivided characters after the third dash passes too.
bool IsGuidShaped(const wxString& name)
{
    if (name.length() != 36)
        return false;
    const bool fiveGroups = name[8] == '-' && name[13] == '-' && name[18] == '-' && name[23] == '-';
    const bool fourGroups = name[8] == '-' && name[13] == '-' && name[18] == '-' && name[23] != '-';
    return fiveGroups || fourGroups;
}

} // namespace

// Built on the first call and never changed, so references into it stay valid and a row number
// means the same writer in every function that takes one.
const std::vector<KnownVssWriter>& GetKnownVssWriters()
{
    static const std::vector<KnownVssWriter> writers{
        {ParseGuid(L"b2014c9e-8711-4c5c-a5a9-3cf384484757"), 1763, false},
        {ParseGuid(kAliasedWriter), 1770, false},
        {ParseGuid(L"d76f5a28-3092-4589-ba48-2958fb88ce29"), 1774, true},
    };
    return writers;
}

bool IsAliasSetSelected(const VSS_ID& writerClassId, ConfigurationStore& configuration)
{
    if (!IsEqualGUID(writerClassId, ParseGuid(kAliasedWriter)))
        return false;
    for (const BackupSet& set : configuration.GetSets().sets)
        if (set.guid.IsSameAs(kAliasSetGuid, false))
            return set.selected;
    return false;
}

// False means that the set was already there, not that something failed. The "*" in the entry
// stands for the writer's addable components.
bool AddWriterBackupSet(ConfigurationStore& configuration, size_t row)
{
    const VSS_ID& writer = GetKnownVssWriters()[row].writerClassId;
    const wxString guid = FormatGuid(writer, false);
    if (HasSet(configuration, guid))
        return false;
    AppendSet(configuration, guid, SetName(row), wxS("VSS\\") + guid + wxS("\\*"), writer);
    return true;
}

// The result is stored as the set's guid, so a change to the text encoding, the hash or the byte
// order would make existing sets unrecognisable and add them a second time. The name is hashed as
// given: names differing only in letter case give different ids.
VSS_ID MakeComponentSetId(const VSS_ID& writerClassId, const wxString& componentName)
{
    std::vector<std::uint8_t> name;
    AppendUtf16(name, componentName.ToStdWstring());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(name.data(), name.size(), digest, &length, EVP_md5(), nullptr);
    // The GUID's in-memory order: Data1, Data2 and Data3 little-endian,
    // then Data4.
    unsigned char bytes[16];
    // Shifting gives the little-endian order whatever the machine's own: Data1 0xd76f5a28 becomes
    // 28 5a 6f d7. With a first digest byte of 0f, the first byte turns into 28 ^ 0f = 27, which
    // ends up as the lowest byte of the new Data1.
    for (int index = 0; index < 4; ++index)
        bytes[index] = static_cast<unsigned char>(writerClassId.Data1 >> (8 * index));
    for (int index = 0; index < 2; ++index) {
        bytes[4 + index] = static_cast<unsigned char>(writerClassId.Data2 >> (8 * index));
        bytes[6 + index] = static_cast<unsigned char>(writerClassId.Data3 >> (8 * index));
    }
    std::memcpy(bytes + 8, writerClassId.Data4, 8);
    for (int index = 0; index < 16; ++index)
        bytes[index] ^= digest[index];
    VSS_ID id{};
    // The cast comes before the shift because a byte of 0x80 or more, promoted to int and shifted
    // by 24, would run into the sign bit.
    for (int index = 0; index < 4; ++index)
        id.Data1 |= DWORD(bytes[index]) << (8 * index);
    id.Data2 = static_cast<WORD>(bytes[4] | (bytes[5] << 8));
    id.Data3 = static_cast<WORD>(bytes[6] | (bytes[7] << 8));
    std::memcpy(id.Data4, bytes + 8, 8);
    return id;
}

// The guid depends on the component name and not on the display name, so a changed caption does
// not create a second set. Components of one writer that share a name but differ in logical path
// share a guid too, and only the first gets a set.
bool AddComponentBackupSet(size_t row, ConfigurationStore& configuration, const wxString& componentName,
                           const wxString& displayName)
{
    const VSS_ID& writer = GetKnownVssWriters()[row].writerClassId;
    const wxString guid = FormatGuid(MakeComponentSetId(writer, componentName), false);
    if (HasSet(configuration, guid))
        return false;
    AppendSet(configuration, guid, SetName(row) + wxS(" - ") + displayName,
              wxS("VSS\\") + FormatGuid(writer, false) + wxS("\\") + componentName, writer);
    return true;
}

wxString GetComponentDisplayName(const VssComponentInfo& component)
{
    if (!component.caption.empty() && component.caption.Find(wxS('\n')) == wxNOT_FOUND)
        return component.caption;
    // A GUID tells the user nothing, so the logical path is preferred; when that is empty the GUID
    // is still shown.
    if (IsGuidShaped(component.componentName) && !component.logicalPath.empty())
        return component.logicalPath;
    return component.componentName;
}

bool VssBackup::AddVssBackupSets(ConfigurationStore& configuration)
{
    int appended = 0;
    const std::vector<KnownVssWriter>& known = GetKnownVssWriters();
    for (const VssWriterInfo& writer : writers) {
        for (size_t row = 0; row < known.size(); ++row) {
            if (!IsEqualGUID(writer.writerClassId, known[row].writerClassId))
                continue;
            bool wholeWriter = !known[row].perComponent;
            // A component that is not selectable gets no set of its own in the loop below. If such
            // a component is addable, even a per-component writer is therefore offered as one
            // whole set. For rows without perComponent the flag starts true and this loop is not
            // entered.
            for (size_t index = 0; !wholeWriter && index < writer.components.size(); ++index)
                wholeWriter = !writer.components[index].selectable && writer.IsAddable(index);
            if (wholeWriter) {
                appended += AddWriterBackupSet(configuration, row) ? 1 : 0;
                continue;
            }
            for (const VssComponentInfo& component : writer.components)
                if (component.selectable)
                    appended += AddComponentBackupSet(row, configuration, component.componentName,
                                                      GetComponentDisplayName(component))
                                    ? 1
                                    : 0;
        }
    }
    return appended > 0;
}

// True when at least one entry matched a writer of the session and no wanted component was found
// unadded. The writer's own outcome is reported separately in failure, so a caller has to look at
// both. A set without entries returns before failure is written.
bool VssBackup::CheckBackupSetComponents(const BackupSet& set, HRESULT& failure)
{
    const std::vector<PathEntry> entries = set.vssItems.GetEntries(nullptr, PathEntriesMode::Leaves);
    if (entries.empty())
        return false;
    failure = -1;
    bool matched = false;
    for (const PathEntry& entry : entries) {
        if (!IsVssFolderEntry(entry.path))
            continue;
        VSS_ID writerId{};
        // IsVssFolderEntry has checked only the dashes, so text that is not hexadecimal gets this
        // far and is dropped here.
        if (UuidFromStringW(entry.path.Mid(4, 36).wc_str(), &writerId) != RPC_S_OK)
            continue;
        // Position 41 follows the 4 characters of "VSS\", the 36 of the id and one backslash.
        const wxString rest = entry.path.Mid(41);
        for (const VssWriterInfo& writer : writers) {
            if (!IsEqualGUID(writer.writerClassId, writerId))
                continue;
            for (size_t index = 0; index < writer.components.size(); ++index) {
                const VssComponentInfo& component = writer.components[index];
                // A "*" asks only for addable components, so the others cannot make the check
                // fail; a name must match exactly, letter case included.
                const bool wanted = rest == wxS("*") ? writer.IsAddable(index) : component.componentName == rest;
                if (wanted && !component.added)
                    return false;
            }
            // The value -1 marks that no writer has reported yet. The first match replaces it, and
            // after that only a failing code does: S_OK, then a failure, then S_OK leaves the
            // failure in place.
            if (failure == -1 || FAILED(writer.writerFailure))
                failure = writer.writerFailure;
            matched = true;
        }
    }
    return matched;
}
