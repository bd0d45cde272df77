#include "net/cipherengine.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

// The tool's cipher module: AES-128-CBC and the secure random source from OpenSSL's libcrypto.
// Loaded by cipher.cpp on the first encryption or request key, so that libcrypto is not loaded
// while the program starts.

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

class OpenSslCipher final : public CipherEngine {
public:
    void randomBytes(unsigned char *out, std::size_t size) const override {
        if (RAND_bytes(out, int(size)) != 1)
            throw std::runtime_error("the secure random source failed");
    }

    void aes128Cbc(const unsigned char *key, const unsigned char *iv, const unsigned char *in,
                   std::size_t size, unsigned char *out, bool encrypt) const override {
        CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        if (!ctx)
            throw std::runtime_error("cannot create a cipher context");
        if (EVP_CipherInit_ex(ctx.get(), m_cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
            throw std::runtime_error("cannot initialise AES-128-CBC");
        int written = 0;
        int total = 0;
        if (size > 0) {
            if (EVP_CipherUpdate(ctx.get(), out, &written, in, int(size)) != 1)
                throw std::runtime_error("AES-128-CBC failed");
            total = written;
        }
        if (EVP_CipherFinal_ex(ctx.get(), out + total, &written) != 1)
            throw std::runtime_error("AES-128-CBC failed at the last block");
        if (std::size_t(total + written) != size)
            throw std::runtime_error("AES-128-CBC gave " + std::to_string(total + written) +
                                     " bytes for " + std::to_string(size));
    }

private:
    // Fetched from OpenSSL's provider once for the process (and kept to its end): the cipher
    // named at each use, as EVP_aes_128_cbc() does, is looked up in the provider again at every
    // encryption and decryption, a tenth of an exchange's work.
    const EVP_CIPHER *m_cipher = [] {
        const EVP_CIPHER *fetched = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
        return fetched ? fetched : EVP_aes_128_cbc();
    }();
};

} // namespace

extern "C" __attribute__((visibility("default"))) const CipherEngine *norvessa_cipher_engine() {
    static const OpenSslCipher engine;
    return &engine;
}
