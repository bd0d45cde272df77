#pragma once

#include <QByteArray>

#include <string>
#include <string_view>

// The monitors' AES-128 key and initialisation vector, 16 bytes each.
struct AesParams {
    QByteArray key;
    QByteArray iv;
};

// A new request key: 16 bytes from the secure random source as 32 lower-case hex digits.
std::string buildKey();

// Zero-fills the UTF-8 text to the next whole 16-byte block (1 to 16 bytes are always added)
// and encrypts it with AES-128-CBC from the vector, without cipher padding.
QByteArray encryptBody(std::string_view text, const AesParams &aes);

// Decrypts a reply with AES-128-CBC from the vector, without removing padding, decodes it as
// UTF-8 (invalid sequences become U+FFFD) and removes every NUL character. Throws
// std::runtime_error when the body is not a whole number of blocks.
std::string decryptBody(const QByteArray &body, const AesParams &aes);
