// wxWin32EFSStream: moves the raw (still enciphered) contents of an EFS
// file. The raw interface pushes data through callbacks, so data can only
// be moved as whole transfers: Read(output, limit) exports into a stream,
// Write(input, limit) imports from one; the plain reads of the input side
// always fail.
#pragma once

#include "platform/base/win_types.h"

#include <wx/stream.h>

#include <cstdint>

class wxWin32EFSStream : public wxInputStream, public wxOutputStream {
public:
    static constexpr std::uint32_t kNoLimit = 0xFFFFFFFF;

    // context comes from OpenEncryptedFileRawW; closed with the stream when
    // ownsContext is set.
    wxWin32EFSStream(void* context, bool ownsContext);
    ~wxWin32EFSStream() override;
    wxWin32EFSStream(const wxWin32EFSStream&) = delete;
    wxWin32EFSStream& operator=(const wxWin32EFSStream&) = delete;

    using wxInputStream::Read;
    using wxOutputStream::Write;
    // Export: writes the raw data, at most limit bytes, into output. An
    // output that takes less than offered ends the export quietly.
    wxInputStream& Read(wxOutputStream& output, std::uint32_t limit);
    // Import: feeds the raw data, at most limit bytes, from input.
    wxOutputStream& Write(wxInputStream& input, std::uint32_t limit);

    // The bytes moved so far.
    wxFileOffset GetLength() const override { return transferred; }

    // The callbacks handed to the raw interface; callbackContext is the stream.
    static DWORD ExportCallback(BYTE* data, void* callbackContext, DWORD length);
    static DWORD ImportCallback(BYTE* data, void* callbackContext, DWORD* length);

protected:
    size_t OnSysRead(void* buffer, size_t size) override;

private:
    // The count the next callback may move: wanted, or what the limit leaves.
    DWORD Allowance(DWORD wanted) const;

    void* context;
    bool ownsContext;
    std::int64_t transferred = 0;
    std::uint32_t limit = kNoLimit;
    wxOutputStream* exportTarget = nullptr;
    wxInputStream* importSource = nullptr;
};
