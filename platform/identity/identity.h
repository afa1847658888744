// Who this machine is and who its users are: the computer name, the network
// adapters' hardware addresses, the account domain's SID and the accounts.
//
// The user-information settings derive the machine identifier from the first
// three; the registry names the current user's hive (HKCU) by the user's SID;
// code that acts for other users maps their accounts and SIDs here.
//
// Mapping. The computer name is the host name made into a NetBIOS name
// (ComputerNameFromHostName). The account domain is the machine: its SID
// "S-1-5-21-a-b-c" is derived from the machine id, C:\etc\machine-id or else
// the real /etc/machine-id. Users are Linux accounts: root is LocalSystem
// (S-1-5-18); any other uid is the machine SID followed by the relative id
// 1000 + uid. That addition is taken modulo 2^32, so the few uids at the top
// of the range (the invalid id (uid_t)-1 among them) get relative ids below
// 1000, which no other uid has: every uid has one SID and each SID names at
// most one uid. Account names are those of the password database.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>


// ---- Computer name

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

// The NetBIOS form of a host name: its first label (up to the first "."),
// letters in upper case, every character that a NetBIOS computer name cannot
// hold (controls, blanks, " / \ [ ] : | < > + = ; , ? * and anything outside
// printable ASCII) as "-", cut to MAX_COMPUTERNAME_LENGTH characters. Empty
// when the first label is.
std::wstring ComputerNameFromHostName(std::string_view hostName);

// The NetBIOS form of the kernel's host name. size: in, the buffer's length in
// characters; out, the name's length without its terminator. A buffer too
// small fails with ERROR_BUFFER_OVERFLOW and size set to the length needed
// with the terminator; a host name without a usable first label fails with
// ERROR_INVALID_NAME.
BOOL GetComputerNameW(wchar_t* buffer, DWORD* size);

// ---- Network adapters

constexpr size_t MAX_ADAPTER_NAME_LENGTH = 256;
constexpr size_t MAX_ADAPTER_ADDRESS_LENGTH = 8;

// One adapter of the list that GetAdaptersInfo writes into the caller's
// buffer; Next points to the following entry in the same buffer.
struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO* Next;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    DWORD AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
};

// The physical adapters, sorted by name so that the order survives reboots
// and re-plugging: loopback, virtual devices (the kernel's own mark, or a
// name of IsVirtualInterfaceName) and interfaces without a hardware address
// of 1 to 8 bytes that is not all zeros are left out. size: in, the buffer's
// size in bytes; a buffer too small (or none) fails with
// ERROR_BUFFER_OVERFLOW and size set to the size needed. No adapter at all
// gives ERROR_NO_DATA. Returns the error code; ERROR_SUCCESS on success.
DWORD GetAdaptersInfo(IP_ADAPTER_INFO* adapterInfo, DWORD* size);

// Names of interfaces that containers, bridges, tunnels and hypervisors
// create: lo, veth*, docker*, br-*, virbr*, tun*, tap*, ifb*, vnet*, ...
bool IsVirtualInterfaceName(std::string_view name);

// An interface as the system lists it, before the adapter rules apply.
struct NetworkInterface {
    std::string name;
    bool loopback = false;
    bool virtualDevice = false; // the kernel lists it among virtual devices
    std::vector<BYTE> address;
};

// Replaces the system's interface list behind GetAdaptersInfo; an empty
// function restores it. For tests only.
void SetNetworkInterfaceSource(std::function<std::vector<NetworkInterface>()> source);

// ---- Security identifiers

// A SID in binary form: revision 1, the count of sub-authorities, the 48-bit
// identifier authority big-endian, then each sub-authority as 32 bits
// little-endian; its size is what GetLengthSid gives.
using SidBytes = std::vector<BYTE>;

inline constexpr wchar_t LocalSystemSid[] = L"S-1-5-18";

// "S-1-<authority>-<sub-authority>..." with up to 15 sub-authorities, the
// numbers in decimal; fails with ERROR_INVALID_SID.
bool ConvertStringSidToSid(std::wstring_view text, SidBytes& sid);

// The machine SID for a machine id: "S-1-5-21-" and three 32-bit numbers, the
// first 12 bytes of the SHA-256 of the id taken as little-endian numbers.
std::wstring MachineSidFromMachineId(std::string_view machineId);

// The account domain's SID (what the local policy's account-domain
// information holds), from the first of C:\etc\machine-id and /etc/machine-id
// that holds 32 hex digits; without one, the SID of the empty id.
std::wstring GetAccountDomainSid();

// ---- Accounts

std::wstring GetUserSid(uid_t uid);
// Fails with ERROR_INVALID_SID for a malformed SID and ERROR_NONE_MAPPED for
// a SID of no Linux user (another domain, or the machine's relative id 1000,
// root being LocalSystem only).
bool GetSidUser(std::wstring_view sid, uid_t& uid);

// The effective user's SID and account name (ERROR_NONE_MAPPED when the
// password database does not know the user).
std::wstring GetCurrentUserSid();
bool GetCurrentUserName(std::wstring& name);

// The account of a SID: its name and its domain, "NT AUTHORITY" for
// LocalSystem and the computer name for every other account. Fails as
// GetSidUser, and with ERROR_NONE_MAPPED for a uid without an account.
bool LookupAccountSid(std::wstring_view sid, std::wstring& name, std::wstring& domain);
// The SID of an account name (no domain part); ERROR_NONE_MAPPED when unknown.
bool LookupAccountName(std::wstring_view name, std::wstring& sid);
