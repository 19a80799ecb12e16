// publisher.pem locked by `openssl pkcs8 -topk8 ... -passout pass:correct-horse`
// in the schemes openssl offers: the ones qvnctl unlocks everywhere and some
// it refuses (test keys only).
#pragma once

#include <string_view>

namespace qvn::test {

inline constexpr std::string_view kLockedPassphrase = "correct-horse";
// openssl pkcs8 -topk8 -v2 aes-256-cbc (PBKDF2 over HMAC-SHA256, 2048 rounds)
inline constexpr std::string_view kLockedAes256Sha256 = R"(-----BEGIN ENCRYPTED PRIVATE KEY-----
MIHsMFcGCSqGSIb3DQEFDTBKMCkGCSqGSIb3DQEFDDAcBAjA/e3beUcuRgICCAAw
DAYIKoZIhvcNAgkFADAdBglghkgBZQMEASoEENNdBePIYQDp4L6V+aLxymAEgZDB
EgFeJK8RRg9ApFA1foP5t46ThXWY0RBVnOFOsW0VijWwBER+Um83LtslRKpftgnm
WoBzJOBP9QveMc+SOB/EOaZomdXu+zxKfWiEcRcdiOfIdMuZKwqpOXW0wTjhCfi8
1IAktxi+F0Rry0fuUn1v34nL83+JI96cdemKxAGy3d41N0W0DgDDfc1rlJxec0k=
-----END ENCRYPTED PRIVATE KEY-----
)";
// openssl pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA1
inline constexpr std::string_view kLockedAes128Sha1 = R"(-----BEGIN ENCRYPTED PRIVATE KEY-----
MIHeMEkGCSqGSIb3DQEFDTA8MBsGCSqGSIb3DQEFDDAOBAhW7Jyzur9v6AICCAAw
HQYJYIZIAWUDBAECBBCWiYN4Arxmdv21vK0e2jIfBIGQvFkS2oiAUbDzHIRGDYRg
bcGAv6Sei/K2ruklgenrHS7zBeV0hPp/0E1an1wzJusQQ11UZVXLUzmk/nrNk5ip
QByfqT7ivHymFApzhrhrWEztQAdbScIgu6I2Jo/FPWQU5d5o8JvrXiAoWFDxyqvF
5Y3UO148E0Y0pYW1ewSBRJtXKLwln2MEmJp06GqzKXUj
-----END ENCRYPTED PRIVATE KEY-----
)";
// openssl pkcs8 -topk8 -v2 aes-192-cbc -iter 100000
inline constexpr std::string_view kLockedAes192Iter100000 = R"(-----BEGIN ENCRYPTED PRIVATE KEY-----
MIHtMFgGCSqGSIb3DQEFDTBLMCoGCSqGSIb3DQEFDDAdBAhEgbAzF9nUpQIDAYag
MAwGCCqGSIb3DQIJBQAwHQYJYIZIAWUDBAEWBBANUF9zvomlkRXG4gS429YKBIGQ
YIfibx9BuB7cNL7nq27F1hY/hmgpHdC0GJlU3rWxr7mOSmVAqv7vKTAfLmIIIFyW
n+m9EZI413OKhL06LgUquNWVOGnc1AdGX/HZp2fmskmDH5b4gvYIRlScuD6JX1xn
sEgabfoEI9DcmqYgwar32G65jmU2lyIrMgejtYkad5qHOuiQNJbF39bL4UU5baEQ
-----END ENCRYPTED PRIVATE KEY-----
)";
// openssl pkcs8 -topk8 -v1 PBE-SHA1-3DES
inline constexpr std::string_view kLockedPbes1 = R"(-----BEGIN ENCRYPTED PRIVATE KEY-----
MIGxMBwGCiqGSIb3DQEMAQMwDgQI6xVEgQN2apsCAggABIGQZQfKTkKXPGj538Vi
A1wKDgD2vLsrNl6lQNdpC0sbmGGO8W6CzrM4et+yTkizDECu9ws+c045/lI0+exn
LZar2/6Hljdh+qbR5qSm/V4cFpgTmrxkGWYBkmaGH6s0oIQOHkGCh2y8dqhhkv3+
olYcHKgzAGhgUnSlRHNd75NebsNQeG45Q1iwU3d64k6OXxm2
-----END ENCRYPTED PRIVATE KEY-----
)";
// openssl pkcs8 -topk8 -scrypt
inline constexpr std::string_view kLockedScrypt = R"(-----BEGIN ENCRYPTED PRIVATE KEY-----
MIHkME8GCSqGSIb3DQEFDTBCMCEGCSsGAQQB2kcECzAUBAglu0Dnj1hV1gICQAAC
AQgCAQEwHQYJYIZIAWUDBAEqBBCW29neE/IfHELNJj6iXtuTBIGQq4yM9AYDmUhF
Y+jHHvfORnpNay0bpScPaMXDnck6qQ3Us7B5qR+j/6YYoV8vbyDLGoTfWzdbH3kz
iwgYIeXf29ayTB6etrd3TQQD7kYgXmUIxb7SDcqFwe2tIE8DMgj5b+l0kas0ZAG5
DrZYBKyffTdBFR9s6WH71sr70ss48ZxfK3OPGb82owoCK2xUt8/i
-----END ENCRYPTED PRIVATE KEY-----
)";
// openssl pkcs8 -topk8 -v2 des-ede3-cbc
inline constexpr std::string_view kLockedTripleDes = R"(-----BEGIN ENCRYPTED PRIVATE KEY-----
MIHjME4GCSqGSIb3DQEFDTBBMCkGCSqGSIb3DQEFDDAcBAhVlXDHVT0x8wICCAAw
DAYIKoZIhvcNAgkFADAUBggqhkiG9w0DBwQIpceK+pMUjXMEgZA18+Lz5/M7+/+L
HpCCKiX+lIp8KcDGB4fhE0p3G2spztEfM0hMv30Xb9gk7ABhkbTnoLGo8tCoeXFr
MQUq7Px9S+JmevDjMr50+zi6pXMlPm5aFaFfIPiN2OqjJlIjpvtxLnVUW1M2yN+V
E9U20exdyFoWdc/ig/O5wA/Li31Y7byvaUG6RRdrkf2QJdzZRbs=
-----END ENCRYPTED PRIVATE KEY-----
)";

}  // namespace qvn::test
