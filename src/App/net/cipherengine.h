#pragma once

// The interface between the tool and its cipher module (libnorvessa-cipher.so). The module holds
// every call into OpenSSL, so that libcrypto is loaded when the first request is encrypted, not
// when the program starts. cipher.cpp loads it on first use; a program that links the module's
// code in (the monitor simulator) is found to hold it and loads nothing.

#include <cstddef>

// AES-128-CBC and the secure random source. Both throw std::runtime_error when OpenSSL fails.
class CipherEngine {
public:
    virtual ~CipherEngine() = default;

    // Fills `size` bytes from the secure random source.
    virtual void randomBytes(unsigned char *out, std::size_t size) const = 0;

    // Encrypts or decrypts `size` bytes (whole 16-byte blocks) from `in` to `out` with the
    // 16-byte key and vector, without cipher padding.
    virtual void aes128Cbc(const unsigned char *key, const unsigned char *iv,
                           const unsigned char *in, std::size_t size, unsigned char *out,
                           bool encrypt) const = 0;
};

// The file name of the module, found next to the library that loads it (its run path), and its
// one exported function: the engine, made on the first call and kept to the end of the process.
inline constexpr char kCipherModuleFile[] = "libnorvessa-cipher.so";
inline constexpr char kCipherModuleEntry[] = "norvessa_cipher_engine";
using CipherEngineEntry = const CipherEngine *(*)();

// The engine of the module in `file` (a file name looked up as the tool's own modules are, or a
// path): loaded and asked for its engine every time. Throws TransportError (Other) naming the
// file and the loader's reason when the module cannot be loaded or is not a cipher module.
const CipherEngine &loadCipherEngine(const char *file);
