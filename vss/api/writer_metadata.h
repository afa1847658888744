// A writer's metadata document (IVssExamineWriterMetadata with its
// components, IVssWMComponent, and file descriptors, IVssWMFiledesc): what
// a writer says it is, which files make up its components, which files
// the backup must leave out, and how it wants to be restored.
//
// The document has a schema of its own, which is also the form of the
// writer definition files (writer_definitions.h):
//
//   <writer-metadata id="GUID" instance="GUID" name="..." usage="N" source="N">
//     <exclude path="%SystemRoot%\Temp" pattern="*.tmp" recursive="1" alternate="..."/>
//     <component name="..." type="1|2" logical-path="..." caption="..."
//                selectable="1" restore-metadata="0" notify-on-backup-complete="0">
//       <file path="..." pattern="*" recursive="0"/>
//       <database path="..." pattern="..."/>
//       <log path="..." pattern="..."/>
//     </component>
//     <restore method="N" service="..." user-procedure="..." participation="N" reboot="0">
//       <mapping path="..." pattern="..." recursive="0" alternate="..."/>
//     </restore>
//   </writer-metadata>
//
// GUIDs are 8-4-4-4-12 texts, with or without braces; numbers decimal or
// "0x" hexadecimal; flags "1" or "0". Counts are those of the elements;
// an element that breaks the schema (a descriptor without path, a
// component without name, a flag or number in another form) fails its own
// retrieval with VSS_E_INVALID_XML_DOCUMENT, and only its own.
//
// Thread-safety: an object belongs to one thread.
#pragma once

#include "vss/api/vss_types.h"

#include <wx/string.h>
#include <wx/xml/xml.h>

#include <memory>

class VssWMFiledesc {
public:
    VssWMFiledesc(wxString path, wxString filespec, wxString alternateLocation, bool recursive);

    HRESULT GetPath(wxString& path) const;
    HRESULT GetFilespec(wxString& filespec) const;
    HRESULT GetAlternateLocation(wxString& alternateLocation) const;
    HRESULT GetRecursive(bool& recursive) const;

private:
    wxString path;
    wxString filespec;
    wxString alternateLocation;
    bool recursive;
};

class VssWMComponent {
public:
    explicit VssWMComponent(const wxXmlNode& element);

    HRESULT GetComponentInfo(VSS_COMPONENTINFO& info) const;
    HRESULT GetFile(unsigned index, std::unique_ptr<VssWMFiledesc>& file) const;
    HRESULT GetDatabaseFile(unsigned index, std::unique_ptr<VssWMFiledesc>& file) const;
    HRESULT GetDatabaseLogFile(unsigned index, std::unique_ptr<VssWMFiledesc>& file) const;

private:
    const wxXmlNode& element;
};

class VssExamineWriterMetadata {
public:
    // Parses a metadata document; VSS_E_INVALID_XML_DOCUMENT for text that
    // is no well-formed document with a writer-metadata root.
    static HRESULT Create(const wxString& xml, std::unique_ptr<VssExamineWriterMetadata>& metadata);

    HRESULT GetIdentity(VSS_ID& instanceId, VSS_ID& writerId, wxString& writerName, VSS_USAGE_TYPE& usage,
                        VSS_SOURCE_TYPE& source) const;
    // Include files are not part of the schema: always 0.
    HRESULT GetFileCounts(unsigned& includes, unsigned& excludes, unsigned& components) const;
    HRESULT GetExcludeFile(unsigned index, std::unique_ptr<VssWMFiledesc>& file) const;
    HRESULT GetComponent(unsigned index, std::unique_ptr<VssWMComponent>& component) const;
    // VSS_E_OBJECT_NOT_FOUND when the document states no restore method.
    HRESULT GetRestoreMethod(VSS_RESTOREMETHOD_ENUM& method, wxString& service, wxString& userProcedure,
                             VSS_WRITERRESTORE_ENUM& participation, bool& rebootRequired,
                             unsigned& mappings) const;
    HRESULT GetAlternateLocationMapping(unsigned index, std::unique_ptr<VssWMFiledesc>& file) const;
    HRESULT SaveAsXML(wxString& xml) const;

    // Gives a document without an instance id the one the session found
    // the writer running as.
    void SetInstanceIdIfMissing(const VSS_ID& instanceId);

private:
    VssExamineWriterMetadata() = default;

    wxXmlDocument document;
};

// Reads one descriptor element; VSS_E_INVALID_XML_DOCUMENT when it breaks
// the schema.
HRESULT ReadFiledescElement(const wxXmlNode* element, std::unique_ptr<VssWMFiledesc>& file);
