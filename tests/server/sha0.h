/* SHA-0 in steps, for the share joining beside it. */
#pragma once

#include <stddef.h>
#include <stdint.h>

struct server_sha0 {
    uint32_t state[5];
    uint64_t length; /* the bytes added */
};

void server_sha0_start(struct server_sha0* hash);
/* length: a multiple of 64. */
void server_sha0_add(struct server_sha0* hash, const unsigned char* data, size_t length);
/* rest: the last bytes, fewer than 64; digest: 20 bytes, big-endian words. */
void server_sha0_end(struct server_sha0* hash, const unsigned char* rest, size_t rest_length, unsigned char* digest);
/* The three in one: digest of length bytes of data. */
void server_sha0(const unsigned char* data, size_t length, unsigned char* digest);
