/*
 * Gives typed access to a parsed writer metadata document. Create parses the text and checks only
 * the root name; the document then stays in the VssExamineWriterMetadata, and each getter reads
 * its elements anew, so a malformed part shows up only when it is asked for. Child elements are
 * addressed by a zero-based index among siblings of the same name, and the counts from the getters
 * give the range. File descriptors are copies, but a VssWMComponent refers into the document and
 * must not outlive the object it came from.
 */
#include "vss/api/writer_metadata.h"

#include "vss/api/xml_text.h"

#include <vector>

namespace {

constexpr char kRootName[] = "writer-metadata";

// The index counts only children called name: with exclude, component, exclude, index 1 of
// "exclude" is the third child. The list is rebuilt on each call, and an index past its end gives
// null.
const wxXmlNode* ChildAt(const wxXmlNode& node, const char* name, unsigned index)
{
    const std::vector<wxXmlNode*> children = XmlChildren(node, name);
    return index < children.size() ? children[index] : nullptr;
}

// Keeps two failures apart: E_INVALIDARG means there is no element at that index,
// VSS_E_INVALID_XML_DOCUMENT that it exists but breaks the schema.
HRESULT ReadDescriptorAt(const wxXmlNode& node, const char* name, unsigned index,
                         std::unique_ptr<VssWMFiledesc>& file)
{
    const wxXmlNode* element = ChildAt(node, name, index);
    return element ? ReadFiledescElement(element, file) : E_INVALIDARG;
}

} // namespace

// The path attribute must be present, though an empty one is accepted; a missing pattern means
// "*". The output pointer is replaced only on success. The element must not be null, as it is
// dereferenced at once.
HRESULT ReadFiledescElement(const wxXmlNode* element, std::unique_ptr<VssWMFiledesc>& file)
{
    wxString path;
    if (!element->GetAttribute("path", &path))
        return VSS_E_INVALID_XML_DOCUMENT;
    bool ok = true;
    const bool recursive = ReadXmlFlag(*element, "recursive", false, ok);
    if (!ok)
        return VSS_E_INVALID_XML_DOCUMENT;
    file = std::make_unique<VssWMFiledesc>(path, element->GetAttribute("pattern", wxS("*")),
                                           element->GetAttribute("alternate", wxString()), recursive);
    return S_OK;
}

VssWMFiledesc::VssWMFiledesc(wxString path, wxString filespec, wxString alternateLocation, bool recursive)
    : path(std::move(path)), filespec(std::move(filespec)), alternateLocation(std::move(alternateLocation)),
      recursive(recursive)
{
}

HRESULT VssWMFiledesc::GetPath(wxString& value) const
{
    value = path;
    return S_OK;
}

HRESULT VssWMFiledesc::GetFilespec(wxString& value) const
{
    value = filespec;
    return S_OK;
}

HRESULT VssWMFiledesc::GetAlternateLocation(wxString& value) const
{
    value = alternateLocation;
    return S_OK;
}

HRESULT VssWMFiledesc::GetRecursive(bool& value) const
{
    value = recursive;
    return S_OK;
}

// Keeps a reference to the element, not a copy.
VssWMComponent::VssWMComponent(const wxXmlNode& element) : element(element) {}

// Fills info before judging it, so on failure info holds partly read or default values and should
// not be used.
HRESULT VssWMComponent::GetComponentInfo(VSS_COMPONENTINFO& info) const
{
    bool ok = true;
    info = VSS_COMPONENTINFO{};
    // A missing type means a file group. A number other than the two known types, such as "3",
    // passes this read and is refused by the check at the end.
    info.type = static_cast<VSS_COMPONENT_TYPE>(ReadXmlInt(element, "type", VSS_CT_FILEGROUP, ok));
    info.logicalPath = element.GetAttribute("logical-path", wxString()).ToStdWstring();
    info.componentName = element.GetAttribute("name", wxString()).ToStdWstring();
    info.caption = element.GetAttribute("caption", wxString()).ToStdWstring();
    info.selectable = ReadXmlFlag(element, "selectable", false, ok);
    // Falls back to the selectable flag, which must therefore be read first: selectable="1" alone
    // makes both true, and an added selectable-for-restore="0" clears only this one.
    info.selectableForRestore = ReadXmlFlag(element, "selectable-for-restore", info.selectable, ok);
    info.restoreMetadata = ReadXmlFlag(element, "restore-metadata", false, ok);
    info.notifyOnBackupComplete = ReadXmlFlag(element, "notify-on-backup-complete", false, ok);
    // Elements are counted without being checked, so GetFile can still fail for an index below
    // fileCount.
    info.fileCount = static_cast<std::uint32_t>(XmlChildren(element, "file").size());
    info.databaseCount = static_cast<std::uint32_t>(XmlChildren(element, "database").size());
    info.logFileCount = static_cast<std::uint32_t>(XmlChildren(element, "log").size());
    if (!ok || info.componentName.empty() || (info.type != VSS_CT_DATABASE && info.type != VSS_CT_FILEGROUP))
        return VSS_E_INVALID_XML_DOCUMENT;
    return S_OK;
}

HRESULT VssWMComponent::GetFile(unsigned index, std::unique_ptr<VssWMFiledesc>& file) const
{
    return ReadDescriptorAt(element, "file", index, file);
}

HRESULT VssWMComponent::GetDatabaseFile(unsigned index, std::unique_ptr<VssWMFiledesc>& file) const
{
    return ReadDescriptorAt(element, "database", index, file);
}

HRESULT VssWMComponent::GetDatabaseLogFile(unsigned index, std::unique_ptr<VssWMFiledesc>& file) const
{
    return ReadDescriptorAt(element, "log", index, file);
}

// Parses into a new object first, so metadata keeps its former value when the text is refused.
HRESULT VssExamineWriterMetadata::Create(const wxString& xml, std::unique_ptr<VssExamineWriterMetadata>& metadata)
{
    std::unique_ptr<VssExamineWriterMetadata> parsed(new VssExamineWriterMetadata);
    if (!LoadXmlText(xml, parsed->document) || parsed->document.GetRoot()->GetName() != kRootName)
        return VSS_E_INVALID_XML_DOCUMENT;
    metadata = std::move(parsed);
    return S_OK;
}

// Both GUIDs are required, so a document without an instance needs SetInstanceIdIfMissing before
// this call. Values are read into locals first, and the outputs stay unchanged on failure.
HRESULT VssExamineWriterMetadata::GetIdentity(VSS_ID& instanceId, VSS_ID& writerId, wxString& writerName,
                                              VSS_USAGE_TYPE& usage, VSS_SOURCE_TYPE& source) const
{
    const wxXmlNode& root = *document.GetRoot();
    bool ok = true;
    VSS_ID instance{};
    VSS_ID writer{};
    const VSS_USAGE_TYPE usageType = ReadXmlInt(root, "usage", 0, ok);
    const VSS_SOURCE_TYPE sourceType = ReadXmlInt(root, "source", 0, ok);
    if (!ok || !ReadXmlGuid(root, "id", writer) || !ReadXmlGuid(root, "instance", instance))
        return VSS_E_INVALID_XML_DOCUMENT;
    instanceId = instance;
    writerId = writer;
    writerName = root.GetAttribute("name", wxString());
    usage = usageType;
    source = sourceType;
    return S_OK;
}

HRESULT VssExamineWriterMetadata::GetFileCounts(unsigned& includes, unsigned& excludes, unsigned& components) const
{
    const wxXmlNode& root = *document.GetRoot();
    includes = 0;
    excludes = static_cast<unsigned>(XmlChildren(root, "exclude").size());
    components = static_cast<unsigned>(XmlChildren(root, "component").size());
    return S_OK;
}

HRESULT VssExamineWriterMetadata::GetExcludeFile(unsigned index, std::unique_ptr<VssWMFiledesc>& file) const
{
    return ReadDescriptorAt(*document.GetRoot(), "exclude", index, file);
}

// Checks only that the element exists; a component without a name is returned here and refused by
// its GetComponentInfo.
HRESULT VssExamineWriterMetadata::GetComponent(unsigned index, std::unique_ptr<VssWMComponent>& component) const
{
    const wxXmlNode* element = ChildAt(*document.GetRoot(), "component", index);
    if (!element)
        return E_INVALIDARG;
    component = std::make_unique<VssWMComponent>(*element);
    return S_OK;
}

HRESULT VssExamineWriterMetadata::GetRestoreMethod(VSS_RESTOREMETHOD_ENUM& method, wxString& service,
                                                   wxString& userProcedure, VSS_WRITERRESTORE_ENUM& participation,
                                                   bool& rebootRequired, unsigned& mappings) const
{
    // Only the first restore element counts, here and in GetAlternateLocationMapping, so the
    // mappings count matches the indexes valid there.
    const wxXmlNode* restore = ChildAt(*document.GetRoot(), "restore", 0);
    if (!restore)
        return VSS_E_OBJECT_NOT_FOUND;
    bool ok = true;
    const VSS_RESTOREMETHOD_ENUM restoreMethod = ReadXmlInt(*restore, "method", 0, ok);
    const VSS_WRITERRESTORE_ENUM writerParticipation = ReadXmlInt(*restore, "participation", 0, ok);
    const bool reboot = ReadXmlFlag(*restore, "reboot", false, ok);
    if (!ok)
        return VSS_E_INVALID_XML_DOCUMENT;
    method = restoreMethod;
    participation = writerParticipation;
    rebootRequired = reboot;
    service = restore->GetAttribute("service", wxString());
    userProcedure = restore->GetAttribute("user-procedure", wxString());
    mappings = static_cast<unsigned>(XmlChildren(*restore, "mapping").size());
    return S_OK;
}

HRESULT VssExamineWriterMetadata::GetAlternateLocationMapping(unsigned index,
                                                              std::unique_ptr<VssWMFiledesc>& file) const
{
    const wxXmlNode* restore = ChildAt(*document.GetRoot(), "restore", 0);
    // Without a restore element there are no mappings, so every index is out of range and gets
    // E_INVALIDARG.
    return restore ? ReadDescriptorAt(*restore, "mapping", index, file) : E_INVALIDARG;
}

HRESULT VssExamineWriterMetadata::SaveAsXML(wxString& xml) const
{
    xml = SaveXmlText(document);
    // SaveXmlText has no other sign of failure than an empty text.
    return xml.empty() ? E_UNEXPECTED : S_OK;
}

void VssExamineWriterMetadata::SetInstanceIdIfMissing(const VSS_ID& instanceId)
{
    wxXmlNode& root = *document.GetRoot();
    // Tests presence, not form: a malformed instance attribute is kept, and GetIdentity then still
    // fails.
    if (!root.HasAttribute("instance"))
        AddXmlGuid(root, "instance", instanceId);
}
