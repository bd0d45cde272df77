#include "cipher.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace {

constexpr int kBlock = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-128-CBC fetched from OpenSSL's provider once for the process (and kept to its end): the
// cipher named at each use, as EVP_aes_128_cbc() does, is looked up in the provider again at
// every encryption and decryption, a tenth of an exchange's work.
const EVP_CIPHER *aes128Cbc() {
    static const EVP_CIPHER *const fetched = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    return fetched ? fetched : EVP_aes_128_cbc();
}

QByteArray runCbc(const QByteArray &input, const AesParams &aes, bool encrypt) {
    if (aes.key.size() != kBlock || aes.iv.size() != kBlock)
        throw std::invalid_argument("AES key and vector must be 16 bytes each");
    if (input.size() % kBlock != 0)
        throw std::runtime_error("incomplete last block: the body is " +
                                 std::to_string(input.size()) + " bytes, not a multiple of 16");
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::runtime_error("cannot create a cipher context");
    const auto *key = reinterpret_cast<const unsigned char *>(aes.key.constData());
    const auto *iv = reinterpret_cast<const unsigned char *>(aes.iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), aes128Cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        throw std::runtime_error("cannot initialise AES-128-CBC");
    QByteArray output(input.size(), Qt::Uninitialized);
    int written = 0;
    int total = 0;
    if (!input.isEmpty()) {
        if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(output.data()), &written,
                             reinterpret_cast<const unsigned char *>(input.constData()),
                             int(input.size())) != 1)
            throw std::runtime_error("AES-128-CBC failed");
        total = written;
    }
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(output.data()) + total,
                           &written) != 1)
        throw std::runtime_error("AES-128-CBC failed at the last block");
    output.truncate(total + written);
    return output;
}

} // namespace

std::string buildKey() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("the secure random source failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    key.reserve(32);
    for (unsigned char byte : bytes) {
        key.push_back(digits[byte >> 4]);
        key.push_back(digits[byte & 0x0f]);
    }
    return key;
}

QByteArray encryptBody(std::string_view text, const AesParams &aes) {
    QByteArray plain(text.data(), qsizetype(text.size()));
    plain.append(kBlock - plain.size() % kBlock, '\0');
    return runCbc(plain, aes, true);
}

std::string decryptBody(const QByteArray &body, const AesParams &aes) {
    const QByteArray plain = runCbc(body, aes, false);
    // A reply in plain ASCII, as monitors' replies are, decodes to itself: only its NULs go,
    // without a round trip through UTF-16.
    const auto *bytes = reinterpret_cast<const unsigned char *>(plain.constData());
    const auto *const end = bytes + plain.size();
    // Eight bytes at a time, then the rest.
    std::uint64_t high = 0;
    const unsigned char *at = bytes;
    for (; end - at >= 8; at += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, at, 8);
        high |= eight;
    }
    for (; at < end; ++at)
        high |= *at;
    if ((high & 0x8080808080808080) == 0) {
        std::string text;
        text.reserve(std::size_t(plain.size()));
        for (const char *at = plain.constData(), *const last = at + plain.size(); at < last;) {
            const auto *nul = static_cast<const char *>(std::memchr(at, 0, std::size_t(last - at)));
            const char *const stop = nul ? nul : last;
            text.append(at, std::size_t(stop - at));
            at = nul ? nul + 1 : last;
        }
        return text;
    }
    QString text = QString::fromUtf8(plain);
    text.remove(QChar(u'\0'));
    return text.toStdString();
}
