// Certificates and keys for the TLS context from bytes in memory (read from
// the Config folder by the context builder), in place of the TLS library's
// file loaders, which take POSIX paths.
#pragma once

#include <openssl/ssl.h>

// Adds every certificate and revocation list of the PEM text to the
// context's trusted store. 1 when at least one was added, else 0.
int LoadCaCertificatesFromBio(SSL_CTX* context, BIO* bio);

// Makes the first PEM certificate the context's own and every further one
// its chain. 1 or 0.
int UseCertificateChainFromBio(SSL_CTX* context, BIO* bio);

// Reads the PEM private key, asking the context's pass-phrase callback when
// the key is encrypted, and makes it the context's key. 1 or 0.
int UsePrivateKeyFromBio(SSL_CTX* context, BIO* bio);
