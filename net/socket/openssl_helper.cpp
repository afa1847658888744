#include "net/socket/openssl_helper.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

int LoadCaCertificatesFromBio(SSL_CTX* context, BIO* bio)
{
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    STACK_OF(X509_INFO)* blocks = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    if (blocks == nullptr)
        return 0;
    int added = 0;
    for (int index = 0; index < sk_X509_INFO_num(blocks); ++index) {
        const X509_INFO* block = sk_X509_INFO_value(blocks, index);
        if (block->x509 != nullptr && X509_STORE_add_cert(store, block->x509) == 1)
            ++added;
        if (block->crl != nullptr && X509_STORE_add_crl(store, block->crl) == 1)
            ++added;
    }
    sk_X509_INFO_pop_free(blocks, X509_INFO_free);
    return added > 0 ? 1 : 0;
}

int UseCertificateChainFromBio(SSL_CTX* context, BIO* bio)
{
    pem_password_cb* callback = SSL_CTX_get_default_passwd_cb(context);
    void* userData = SSL_CTX_get_default_passwd_cb_userdata(context);
    X509* certificate = PEM_read_bio_X509_AUX(bio, nullptr, callback, userData);
    if (certificate == nullptr)
        return 0;
    const int used = SSL_CTX_use_certificate(context, certificate);
    X509_free(certificate);
    if (used != 1 || SSL_CTX_clear_chain_certs(context) != 1)
        return 0;
    for (;;) {
        X509* extra = PEM_read_bio_X509(bio, nullptr, callback, userData);
        if (extra == nullptr)
            break;
        // The context owns the certificate once added.
        if (SSL_CTX_add0_chain_cert(context, extra) != 1) {
            X509_free(extra);
            return 0;
        }
    }
    // The end of the text shows as "no start line"; anything else is a
    // damaged certificate.
    const unsigned long last = ERR_peek_last_error();
    if (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE) {
        ERR_clear_error();
        return 1;
    }
    return 0;
}

int UsePrivateKeyFromBio(SSL_CTX* context, BIO* bio)
{
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, SSL_CTX_get_default_passwd_cb(context),
                                            SSL_CTX_get_default_passwd_cb_userdata(context));
    if (key == nullptr)
        return 0;
    const int used = SSL_CTX_use_PrivateKey(context, key);
    EVP_PKEY_free(key);
    return used == 1 ? 1 : 0;
}
