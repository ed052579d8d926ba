/*
 * Reads a PEM certificate and private key with GnuTLS to say, in Portuguese phrases, why either
 * cannot serve HTTPS, and lists the names a certificate covers. Certificates and PrivateKey parse
 * once in their constructors and free GnuTLS memory in their destructors. CertificateProblem and
 * KeyProblem then look at both the parse result and the raw text to pick a phrase. CheckTlsPair
 * joins the two and compares the keys. CertificateNames passes each name through HostKey, so that
 * HostAccepted can compare them with a Host header.
 */
#include "net/tlsfiles.h"

#include "net/webhost.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace varnix {

namespace {

// Owns the array that gnutls_x509_crt_list_import2 allocates. On a failed import, or one that
// found no certificate, list and size are reset, so First returns null and the destructor frees
// nothing; error keeps the import's result.
struct Certificates {
    gnutls_x509_crt_t *list = nullptr;
    unsigned size = 0;
    int error = 0;

    explicit Certificates(const std::string &pem)
    {
        const gnutls_datum_t data{reinterpret_cast<unsigned char *>(const_cast<char *>(pem.data())),
                                  static_cast<unsigned>(pem.size())};
        error = gnutls_x509_crt_list_import2(&list, &size, &data, GNUTLS_X509_FMT_PEM, 0);
        if (error < 0 || size == 0) {
            list = nullptr;
            size = 0;
        }
    }
    ~Certificates()
    {
        // Each certificate is released before the array that holds them is freed.
        for (unsigned i = 0; i < size; ++i)
            gnutls_x509_crt_deinit(list[i]);
        gnutls_free(list);
    }
    // Copying is deleted because two copies would free the same list twice.
    Certificates(const Certificates &) = delete;
    Certificates &operator=(const Certificates &) = delete;

    // The server's own certificate comes first; the rest is its chain.
    gnutls_x509_crt_t First() const { return size ? list[0] : nullptr; }
};

struct PrivateKey {
    gnutls_x509_privkey_t key = nullptr;
    int error = 0;

    // The key is initialised before the import, even for empty text, so the destructor always has
    // a key to release. No password is passed, and KeyProblem reads error to tell a protected key.
    explicit PrivateKey(const std::string &pem)
    {
        gnutls_x509_privkey_init(&key);
        const gnutls_datum_t data{reinterpret_cast<unsigned char *>(const_cast<char *>(pem.data())),
                                  static_cast<unsigned>(pem.size())};
        error = gnutls_x509_privkey_import2(key, &data, GNUTLS_X509_FMT_PEM, nullptr, 0);
    }
    ~PrivateKey() { gnutls_x509_privkey_deinit(key); }
    PrivateKey(const PrivateKey &) = delete;
    PrivateKey &operator=(const PrivateKey &) = delete;
};

bool Holds(const std::string &pem, const char *label)
{
    return pem.find(std::string("-----BEGIN ") + label) != std::string::npos;
}

// Matches the end of any private key's PEM header or footer: "RSA PRIVATE KEY-----", "EC PRIVATE
// KEY-----", "ENCRYPTED PRIVATE KEY-----" or plain "PRIVATE KEY-----".
bool HoldsPrivateKey(const std::string &pem)
{
    return pem.find("PRIVATE KEY-----") != std::string::npos;
}

// The checks run in order. Text made only of spaces, tabs and line ends is "empty" before any
// parse result counts. The key-instead-of-certificate phrase needs no certificate header at all,
// so a damaged certificate beside a key gets the general phrase. An empty result means the
// certificate is usable.
std::string CertificateProblem(const std::string &pem, const Certificates &certificates)
{
    if (pem.find_first_not_of(" \t\r\n") == std::string::npos)
        return "está vazio";
    if (certificates.First())
        return {};
    if (!Holds(pem, "CERTIFICATE") && HoldsPrivateKey(pem))
        return "contém uma chave, não um certificado";
    return "não contém um certificado PEM que possa ser lido";
}

// Follows the same order as CertificateProblem, but the key is usable whenever its import did not
// fail. A protected key shows in one of three ways: a PKCS#8 "ENCRYPTED PRIVATE KEY" header, an
// OpenSSL "Proc-Type: 4,ENCRYPTED" header, or GnuTLS reporting a decryption failure.
std::string KeyProblem(const std::string &pem, const PrivateKey &key)
{
    if (pem.find_first_not_of(" \t\r\n") == std::string::npos)
        return "está vazio";
    if (key.error >= 0)
        return {};
    if (Holds(pem, "ENCRYPTED PRIVATE KEY") || pem.find("Proc-Type: 4,ENCRYPTED") != std::string::npos
        || key.error == GNUTLS_E_DECRYPTION_FAILED)
        return "contém uma chave protegida por senha, que a página não tem como abrir: guarde-a sem senha "
               "(openssl pkey -in ARQUIVO -out NOVO)";
    if (Holds(pem, "CERTIFICATE") && !HoldsPrivateKey(pem))
        return "contém um certificado, não uma chave";
    return "não contém uma chave PEM que possa ser lida";
}

// Compares the SHA-256 key IDs of the certificate's public key and of the private key. Any GnuTLS
// error, or IDs of different sizes, counts as a different key.
bool SameKey(gnutls_x509_crt_t certificate, gnutls_x509_privkey_t key)
{
    unsigned char ofCertificate[64];
    unsigned char ofKey[64];
    std::size_t certificateSize = sizeof ofCertificate;
    std::size_t keySize = sizeof ofKey;
    return gnutls_x509_crt_get_key_id(certificate, GNUTLS_KEYID_USE_SHA256, ofCertificate, &certificateSize) == 0
        && gnutls_x509_privkey_get_key_id(key, GNUTLS_KEYID_USE_SHA256, ofKey, &keySize) == 0
        && certificateSize == keySize && std::equal(ofCertificate, ofCertificate + keySize, ofKey);
}

} // namespace

// The key-match check runs only when a certificate was read and the key has no problem of its own,
// so a mismatch never hides a more specific key phrase. expires stays 0 when no certificate was
// read.
WebTlsCheck CheckTlsPair(const std::string &certificatePem, const std::string &keyPem)
{
    WebTlsCheck check;
    const Certificates certificates(certificatePem);
    const PrivateKey key(keyPem);
    check.certificateProblem = CertificateProblem(certificatePem, certificates);
    check.keyProblem = KeyProblem(keyPem, key);
    if (certificates.First()) {
        check.expires = gnutls_x509_crt_get_expiration_time(certificates.First());
        if (check.keyProblem.empty() && !SameKey(certificates.First(), key.key))
            check.keyProblem = "não é a chave do certificado";
    }
    return check;
}

std::vector<std::string> CertificateNames(const std::string &certificatePem)
{
    std::vector<std::string> names;
    const Certificates certificates(certificatePem);
    if (!certificates.First())
        return names;
    char text[256];
    std::size_t size = sizeof text;
    if (gnutls_x509_crt_get_dn_by_oid(certificates.First(), GNUTLS_OID_X520_COMMON_NAME, 0, 0, text, &size) == 0)
        names.push_back(HostKey(std::string_view(text, size)));
    // Alternative names are read by index until GnuTLS reports none left, at most 100. An entry of
    // another type, or one too long for text, is skipped and the loop goes on.
    for (unsigned i = 0; i < 100; ++i) {
        size = sizeof text;
        const int type = gnutls_x509_crt_get_subject_alt_name(certificates.First(), i, text, &size, nullptr);
        if (type == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE)
            break;
        if (type == GNUTLS_SAN_DNSNAME) {
            names.push_back(HostKey(std::string_view(text, size)));
        } else if (type == GNUTLS_SAN_IPADDRESS && (size == 4 || size == 16)) {
            char address[INET6_ADDRSTRLEN];
            if (::inet_ntop(size == 4 ? AF_INET : AF_INET6, text, address, sizeof address))
                names.push_back(HostKey(address));
        }
    }
    return names;
}

} // namespace varnix
