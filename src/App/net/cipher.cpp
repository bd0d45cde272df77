#include "cipher.h"

#include "base/errors.h"
#include "net/cipherengine.h"
#include "net/toolmodule.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>
#include <string>

namespace {

constexpr int kBlock = 16;

// The engine for this process, found on the first call and kept: in the process when a program
// links the module's code in, else from the module, loaded now. A module that cannot be loaded
// fails this call and is looked for again at the next.
const CipherEngine &engine() {
    static const CipherEngine *found = nullptr;
    if (!found) {
        if (auto entry =
                reinterpret_cast<CipherEngineEntry>(dlsym(RTLD_DEFAULT, kCipherModuleEntry)))
            found = entry();
        else
            found = &loadCipherEngine(kCipherModuleFile);
    }
    return *found;
}

QByteArray runCbc(const QByteArray &input, const AesParams &aes, bool encrypt) {
    if (aes.key.size() != kBlock || aes.iv.size() != kBlock)
        throw std::invalid_argument("AES key and vector must be 16 bytes each");
    if (input.size() % kBlock != 0)
        throw std::runtime_error("incomplete last block: the body is " +
                                 std::to_string(input.size()) + " bytes, not a multiple of 16");
    const CipherEngine &cipher = engine();
    QByteArray output(input.size(), Qt::Uninitialized);
    cipher.aes128Cbc(reinterpret_cast<const unsigned char *>(aes.key.constData()),
                     reinterpret_cast<const unsigned char *>(aes.iv.constData()),
                     reinterpret_cast<const unsigned char *>(input.constData()),
                     std::size_t(input.size()), reinterpret_cast<unsigned char *>(output.data()),
                     encrypt);
    return output;
}

} // namespace

const CipherEngine &loadCipherEngine(const char *file) {
    std::string failure;
    if (void *module = openToolModule(file, failure)) {
        if (auto entry = reinterpret_cast<CipherEngineEntry>(dlsym(module, kCipherModuleEntry))) {
            if (const CipherEngine *loaded = entry())
                return *loaded;
            failure = "the module made no cipher";
        } else {
            failure = dlerror();
        }
        dlclose(module);
    }
    throw TransportError(TransportErrorKind::Other,
                         "cannot load the cipher library " + std::string(file) + ": " + failure);
}

std::string buildKey() {
    unsigned char bytes[16];
    engine().randomBytes(bytes, sizeof bytes);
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
