/*
 * Sends one encrypted request to the monitor and returns its decrypted reply, with libcurl doing
 * the transfer and OpenSSL the cipher. reference_exchange fills the request with zeros up to whole
 * cipher blocks, encrypts it through cbc and posts it with a fixed header set. on_body collects
 * the body in a growing buffer, which is then decrypted with the same key and vector and stripped
 * of NUL bytes. Every failure jumps to one cleanup label that frees the three working buffers.
 */
#include "reference_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The reply as it arrives: length bytes are used of a capacity-byte allocation, and all zero means
   nothing has been received yet. */
struct buffer {
    unsigned char *data;
    size_t length;
    size_t capacity;
};

/* libcurl's write callback, which appends each chunk. Returning fewer bytes than given (0 when
   realloc fails) makes libcurl end the transfer with an error. */
static size_t on_body(char *data, size_t size, size_t count, void *user) {
    struct buffer *buffer = user;
    size_t bytes = size * count;
    if (buffer->length + bytes > buffer->capacity) {
        /* Capacity starts at 4096 and doubles until the chunk fits: 4096 holding 3000 bytes with
           2000 more arriving grows to 8192. */
        size_t capacity = buffer->capacity ? buffer->capacity : 4096;
        while (capacity < buffer->length + bytes)
            capacity *= 2;
        unsigned char *grown = realloc(buffer->data, capacity);
        if (!grown)
            return 0;
        buffer->data = grown;
        buffer->capacity = capacity;
    }
    memcpy(buffer->data + buffer->length, data, bytes);
    buffer->length += bytes;
    return bytes;
}

/* Runs AES-128-CBC in one pass with padding off, so length must be a multiple of 16 and out must
   hold length bytes. Returns 0, or -1 if any step fails. */
static int cbc(int encrypt, const unsigned char *key, const unsigned char *iv,
               const unsigned char *in, size_t length, unsigned char *out) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int written = 0, final = 0;
    int ok = ctx && EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), NULL, key, iv, encrypt) &&
             EVP_CIPHER_CTX_set_padding(ctx, 0) &&
             EVP_CipherUpdate(ctx, out, &written, in, (int)length) &&
             EVP_CipherFinal_ex(ctx, out + written, &final);
    EVP_CIPHER_CTX_free(ctx);
    return ok ? 0 : -1;
}

int reference_exchange(const char *url, const unsigned char key[16], const unsigned char iv[16],
                       const char *request, char **reply, size_t *reply_length) {
    size_t length = strlen(request);
    /* Always adds 1 to 16 bytes: 20 bytes become 32, and 32 become 48, so a request already on a
       block boundary gains a whole block of zeros. */
    size_t padded = length + 16 - length % 16;
    /* calloc, so everything after the request text is zero. */
    unsigned char *plain = calloc(padded, 1);
    unsigned char *body = malloc(padded);
    struct buffer response = {0};
    int result = -1;
    if (!plain || !body)
        goto done;
    memcpy(plain, request, length);
    if (cbc(1, key, iv, plain, padded, body) != 0)
        goto done;

    CURL *curl = curl_easy_init();
    if (!curl)
        goto done;
    char contentLength[64];
    snprintf(contentLength, sizeof contentLength, "Content-Length: %zu", padded);
    struct curl_slist *headers = NULL;
    /* In libcurl, a header name ending in a semicolon is sent with an empty value, and one ending
       in a colon with no value ("Expect:") is removed, which stops the 100-continue wait. */
    headers = curl_slist_append(headers, "User-Agent;");
    headers = curl_slist_append(headers, "Accept-Encoding;");
    headers = curl_slist_append(headers, "Accept: */*");
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, contentLength);
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)padded);
    /* An empty proxy string turns off any proxy, including one from the environment. FORBID_REUSE
       closes the connection afterwards, so each exchange starts a fresh one. */
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 15000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    /* A reply that is not whole blocks cannot be decrypted with padding off. */
    if (code != CURLE_OK || status < 200 || status > 299 || response.length % 16 != 0)
        goto done;

    /* One extra byte for the terminating NUL. */
    char *text = malloc(response.length + 1);
    if (!text || cbc(0, key, iv, response.data, response.length, (unsigned char *)text) != 0) {
        free(text);
        goto done;
    }
    /* Compacts in place, so the zero fill and any other NUL byte vanish from the text. */
    size_t kept = 0;
    for (size_t i = 0; i < response.length; ++i) {
        if (text[i] != '\0')
            text[kept++] = text[i];
    }
    text[kept] = '\0';
    *reply = text;
    *reply_length = kept;
    result = 0;

/* free accepts null, so this serves every path out, from any step. */
done:
    free(plain);
    free(body);
    free(response.data);
    return result;
}
