// User information: who the account is and which machine this is when the
// system talks to the servers. The login threads, the server requests, the
// backup run, the socket protocol's proxy authentication and the restore
// requests read it; the set-up wizard and the pipe dispatcher write it.
//
// Sections: "userinfo" (password, encryption type, proxy password) protects
// its values for the account that writes them; the account's own "state"
// object (user name, partner, display name) and "cache" (quota, bandwidth)
// are machine-wide. The user name, the password, the encryption type, the
// display name and the proxy password are protected values. Getters never
// fail: an absent or unreadable value gives the default. Setters return the
// result of the registry write.
//
// Machine identity: the computer name, the hash of the account domain's SID
// and the hash of the adapters' hardware addresses are computed on first use
// and kept for the life of the process. The machine identifier is the stored
// "MachineId" of the machine root when there is one; otherwise it is
// computed from those three values and stored there, so that a later change
// of adapters or host name does not orphan the machine's backups.
//
// The service creates the sections at start-up (InitUserInfoSettings,
// InitCacheSettings; on first use otherwise) and frees them at exit with
// DeleteSettingsSections (runtime/settings/process_section.h).
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <wx/string.h>

#include <cstdint>

// Create "userinfo" and the account's "state" object, and "cache"; later
// calls do nothing.
void InitUserInfoSettings();
void InitCacheSettings();

class SettingsSection;
// The process-wide "userinfo" and "cache" sections, for the desktop
// programs' own accessors.
SettingsSection& GetUserInfoSection();
SettingsSection& GetCacheSection();

// The account's user name, in lower case.
wxString GetUsername();
// Whether a user name is stored, without unprotecting it: every user may
// tell, though only root can read the name.
bool HasUsername();
bool SetUsername(const wxString& username);
// The name itself when the partner id is -1, else "<partner id> <name>".
wxString QualifyUsername(const wxString& username);
wxString GetQualifiedUsername();

// Empty when absent.
ByteBuffer GetPassword();
// Stores the text's bytes (UTF-8, as every protected text).
bool SetPassword(const wxString& password);
bool SetPasswordBytes(const ByteBuffer& password);

// 1: the user's own key enciphers file data; 0: the built-in default key;
// 2 (absent or empty): not chosen yet.
int GetEncryptionType();
bool SetEncryptionType(int type);

// The encryption types a log-in reports: those stored, and one it makes up.
namespace EncryptionType {
constexpr std::int32_t NotChosen = 2;
// The user's own key is chosen, but this machine has no copy of it.
constexpr std::int32_t UserKeyMissing = std::int32_t(0x80000000u);
} // namespace EncryptionType

// The stored partner id; when absent, the branding library's 4-byte data
// resource 53/6000; without one, -1 (no partner).
int GetPartnerId();
bool SetPartnerId(int partnerId);

// The name under which the machine is shown to the account; the computer
// name when none is stored.
wxString GetUserDisplayName();
bool SetUserDisplayName(const wxString& name);

// The partner and administrator the servers name for the account
// (protected texts of the account's "state"); empty when absent.
// The partner's and the account administrator's name and e-mail address
// as the servers gave them; empty when absent.
wxString GetPartnerName();
wxString GetAdminName();
wxString GetAdminEmail();
bool SetPartnerName(const wxString& name);
bool SetAdminName(const wxString& name);
bool SetAdminEmail(const wxString& address);

wxString GetProxyPassword();
// Whether a proxy password is stored, without reading it; false when the
// caller may not see the user info.
bool HasProxyPassword();
bool SetProxyPassword(const wxString& password);

// Reported by the servers.
bool SetQuota(std::int64_t quota);
bool SetQuotaUsed(std::int64_t quotaUsed);
// The measured upload bandwidth in bits per second; default 1048576.
std::int64_t GetBandwidth();
bool SetBandwidth(std::int64_t bitsPerSecond);

// The NetBIOS computer name, read once; on failure the error is logged, the
// empty text returned and the name asked for again next time.
wxString GetCachedComputerName();
// 40 lower-case hex digits: the SHA-1 of the account domain's binary SID.
wxString GetAccountDomainSidHash();
// 40 lower-case hex digits: the SHA-1 of the adapters' hardware addresses in
// list order (of no input when there are none).
wxString GetAdapterAddressHash();
// The stored "MachineId" bytes as lower-case hex, else the SHA-1 (40 hex
// digits) of the computer name's bytes, the domain hash and the adapter
// hash, which is then stored as "MachineId".
wxString GetMachineId();

// Forgets the four values kept for the process (tests that change the machine).
void ClearCachedMachineIdentity();
