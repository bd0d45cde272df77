#pragma once

#include <stddef.h>

/* A minimal client of the monitor's protocol on libcurl and OpenSSL alone, as the yardstick for
 * the tool's own device link: encrypt the request text (AES-128-CBC, zero fill), POST it on a
 * fresh connection with the protocol's headers, decrypt the reply and drop its NUL bytes.
 * Returns 0 and a malloc'ed reply text (to free) on success, -1 on any failure. */
#ifdef __cplusplus
extern "C" {
#endif

int reference_exchange(const char *url, const unsigned char key[16], const unsigned char iv[16],
                       const char *request, char **reply, size_t *reply_length);

#ifdef __cplusplus
}
#endif
