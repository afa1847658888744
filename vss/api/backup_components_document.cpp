/*
 * Turns a VssBackupComponents into XML text and fills one from such text. Saving builds a
 * wxXmlDocument node by node and serialises it. Loading parses the text, gathers components and
 * settings in locals, and lets one ok flag collect the malformed values; the caller's object is
 * written only if that flag is still true. Element and attribute names are separate literals in
 * the two functions, so a name changed in one must be changed in the other.
 */
#include "vss/api/backup_components_document.h"

#include "vss/api/backup_components.h"
#include "vss/api/xml_text.h"

wxString SaveBackupComponentsDocument(const VssBackupComponents& components)
{
    wxXmlDocument document;
    // SetRoot hands this node to the document, and elements built with root as parent belong to
    // the tree, so nothing is deleted by hand.
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "backup-components");
    document.SetRoot(root);
    AddXmlGuid(*root, "snapshot-set", components.snapshotSetId);
    AddXmlInt(*root, "backup-type", components.backupType);
    AddXmlFlag(*root, "select-components", components.selectComponents);
    AddXmlFlag(*root, "bootable-system-state", components.backupBootableSystemState);
    AddXmlFlag(*root, "partial-file-support", components.partialFileSupport);
    // Children are added at the front: walk backwards to keep the order.
    for (auto snapshot = components.snapshots.rbegin(); snapshot != components.snapshots.rend(); ++snapshot) {
        // Only snapshots that were made are recorded. With A made, B not made and C made, the walk
        // adds C, then A in front of it, and the text lists A, C.
        if (!snapshot->made)
            continue;
        auto* element = new wxXmlNode(root, wxXML_ELEMENT_NODE, "snapshot");
        AddXmlGuid(*element, "id", snapshot->properties.snapshotId);
        AddXmlAttribute(*element, "volume", snapshot->properties.originalVolumeName);
        AddXmlAttribute(*element, "provider", snapshot->properties.providerName);
        AddXmlInt(*element, "created", snapshot->properties.creationTimestamp);
    }
    // Added after the snapshots but at the front, so the components stand before the snapshots in
    // the text.
    for (auto component = components.components.rbegin(); component != components.components.rend(); ++component) {
        auto* element = new wxXmlNode(root, wxXML_ELEMENT_NODE, "component");
        AddXmlGuid(*element, "writer", component->writerId);
        AddXmlGuid(*element, "instance", component->instanceId);
        AddXmlInt(*element, "type", component->type);
        AddXmlAttribute(*element, "logical-path", component->logicalPath);
        AddXmlAttribute(*element, "name", component->name);
        AddXmlFlag(*element, "backup-succeeded", component->succeeded);
    }
    return SaveXmlText(document);
}

HRESULT LoadBackupComponentsDocument(const wxString& xml, VssBackupComponents& components)
{
    wxXmlDocument document;
    if (!LoadXmlText(xml, document) || document.GetRoot()->GetName() != wxS("backup-components"))
        return VSS_E_INVALID_XML_DOCUMENT;
    const wxXmlNode& root = *document.GetRoot();
    bool ok = true;
    std::vector<VssBackupComponents::Component> read;
    for (const wxXmlNode* element : XmlChildren(root, "component")) {
        VssBackupComponents::Component component;
        // Writer, instance and name are required, while a missing logical path is read as empty.
        // Once ok is false these reads are skipped, as the document is rejected anyway.
        ok = ok && ReadXmlGuid(*element, "writer", component.writerId) &&
             ReadXmlGuid(*element, "instance", component.instanceId) &&
             element->GetAttribute("name", &component.name);
        component.type = static_cast<VSS_COMPONENT_TYPE>(ReadXmlInt(*element, "type", VSS_CT_UNDEFINED, ok));
        component.logicalPath = element->GetAttribute("logical-path");
        component.succeeded = ReadXmlFlag(*element, "backup-succeeded", false, ok);
        read.push_back(component);
    }
    const VSS_BACKUP_TYPE type = static_cast<VSS_BACKUP_TYPE>(ReadXmlInt(root, "backup-type", VSS_BT_UNDEFINED, ok));
    const bool select = ReadXmlFlag(root, "select-components", false, ok);
    const bool bootable = ReadXmlFlag(root, "bootable-system-state", false, ok);
    const bool partial = ReadXmlFlag(root, "partial-file-support", false, ok);
    // One malformed value in any component or setting rejects the whole document. The assignments
    // come after this check so that a refused document leaves components as it was.
    if (!ok)
        return VSS_E_INVALID_XML_DOCUMENT;
    ReadXmlGuid(root, "snapshot-set", components.snapshotSetId);
    components.backupType = type;
    components.selectComponents = select;
    components.backupBootableSystemState = bootable;
    components.partialFileSupport = partial;
    components.components = std::move(read);
    return S_OK;
}
