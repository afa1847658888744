// A publisher of client updates for tests, as an administrator publishes
// one: an Ed25519 key pair made by the openssl program, and manifests of
// the form runtime/updates/update_manifest.h describes, signed with it by
// "openssl pkeyutl -sign -rawin". Also the stand-in for pkexec that the
// status program finds first on PATH: it records each call's arguments, one
// line each, and runs them as the caller (never as root).
#pragma once

#include "runtime/text/sha256_hex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

class UpdatePublisher {
public:
    // Makes the key pair in folder (made when missing): the private key
    // stays there, the public half goes to publicKeyPath (mode 0644).
    UpdatePublisher(const std::string& folder, const std::string& publicKeyPath) : folder(folder)
    {
        std::filesystem::create_directories(folder);
        EXPECT_EQ(Run("openssl genpkey -algorithm ed25519 -out '" + PrivateKey() + "' && openssl pkey -in '" +
                      PrivateKey() + "' -pubout -out '" + publicKeyPath + "'"),
                  0);
        chmod(publicKeyPath.c_str(), 0644);
    }

    static std::string Manifest(const std::string& name, const std::string& version, const std::string& update,
                                const std::vector<std::string>& arguments = {"/quiet"})
    {
        std::string text = "name " + name + "\nversion " + version + "\nsha256 " +
                           ComputeSha256Hex(update).utf8_string() + "\n";
        for (const std::string& argument : arguments)
            text += "argument " + argument + "\n";
        return text;
    }

    // The 64-byte detached signature of text.
    std::string Sign(const std::string& text) const
    {
        const std::string input = folder + "/signed";
        std::ofstream(input, std::ios::binary) << text;
        EXPECT_EQ(Run("openssl pkeyutl -sign -rawin -inkey '" + PrivateKey() + "' -in '" + input + "' -out '" +
                      input + ".sig'"),
                  0);
        std::ifstream signature(input + ".sig", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(signature), {});
    }

    // Writes "pkexec" into folder: it appends its arguments to record and
    // runs them; with SWAP_UPDATE set to a file, it first renames that file
    // over its last argument (an update replaced after the status program
    // checked it).
    static void WriteStandInPkexec(const std::string& folder, const std::string& record)
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/pkexec") << "#!/bin/sh\necho \"$@\" >> '" << record
                                          << "'\nfor last; do :; done\n"
                                             "[ -n \"$SWAP_UPDATE\" ] && mv -f \"$SWAP_UPDATE\" \"$last\"\n"
                                             "exec \"$@\"\n";
        chmod((folder + "/pkexec").c_str(), 0755);
    }

private:
    static int Run(const std::string& command) { return std::system(command.c_str()); }
    std::string PrivateKey() const { return folder + "/publisher.pem"; }

    std::string folder;
};
