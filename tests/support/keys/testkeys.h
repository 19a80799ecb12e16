// The test publisher's keys and a few that must be refused, as the openssl
// command line wrote them into fixtures/ (test keys only: they sign nothing
// but the tests' manifests).
#pragma once

#include <string_view>

namespace qvn::test {

// openssl ecparam -name prime256v1 -genkey -noout -out publisher.pem
inline constexpr std::string_view kPublisherKey = R"(-----BEGIN EC PRIVATE KEY-----
MHcCAQEEIP649KzkS8x4SAFPkBEg0UCkoJa1haezpYy6cjRHymeXoAoGCCqGSM49
AwEHoUQDQgAE5y5orZJM0hOe7y7ZxRdAb/PRyLM6Lg0zToF6sol1cqZfBdKtamdN
aaQCZLk2KDJRFGf6ZsqmE5ew1UOsBOZuLg==
-----END EC PRIVATE KEY-----
)";
// openssl pkcs8 -topk8 -nocrypt -in publisher.pem
inline constexpr std::string_view kPublisherPkcs8 = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg/rj0rORLzHhIAU+Q
ESDRQKSglrWFp7OljLpyNEfKZ5ehRANCAATnLmitkkzSE57vLtnFF0Bv89HIszou
DTNOgXqyiXVypl8F0q1qZ01ppAJkuTYoMlEUZ/pmyqYTl7DVQ6wE5m4u
-----END PRIVATE KEY-----
)";
// openssl ec -in publisher.pem -pubout
inline constexpr std::string_view kPublisherPub = R"(-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE5y5orZJM0hOe7y7ZxRdAb/PRyLM6
Lg0zToF6sol1cqZfBdKtamdNaaQCZLk2KDJRFGf6ZsqmE5ew1UOsBOZuLg==
-----END PUBLIC KEY-----
)";
// openssl ec -in publisher.pem -no_public
inline constexpr std::string_view kPublisherNoPublic = R"(-----BEGIN EC PRIVATE KEY-----
MDECAQEEIP649KzkS8x4SAFPkBEg0UCkoJa1haezpYy6cjRHymeXoAoGCCqGSM49
AwEH
-----END EC PRIVATE KEY-----
)";
// openssl ec -in publisher.pem -aes128
inline constexpr std::string_view kPublisherEncrypted = R"(-----BEGIN EC PRIVATE KEY-----
Proc-Type: 4,ENCRYPTED
DEK-Info: AES-128-CBC,74CCD13E9F3D60701686F667C785EAE4

Ng67DLUf/8ofzw+1/yIzjDWST+ALIx2XpaJ/zblhg4T66KoZpZQHIl5r6L7rMBKX
7/zqkBHi4YDotbDBg0VCvA0y38cbTzO2z/zarkjMniFJy5q3DNumla1Q9MhPl+iI
hHNv7ljVFUJGR3ZgunGmbvbpCnEpI12OREkdhFtL4ko=
-----END EC PRIVATE KEY-----
)";
// Another P-256 key's public half.
inline constexpr std::string_view kOtherPub = R"(-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEqCmP+wcqKDNSgjW56TT+mAYDah8S
r4ZY6sIAn2byzcUwRai48t1HPqffi0cpDhOzUZGO9I5pzlEhk37T9lAqoA==
-----END PUBLIC KEY-----
)";
// Keys of other kinds.
inline constexpr std::string_view kP384Key = R"(-----BEGIN EC PRIVATE KEY-----
MIGkAgEBBDACQlT+KiqGAHVObfhqKJzGC5m3zyGnbDTaRSw45v+6a4QdvdONk5vD
hNcY7iF0sACgBwYFK4EEACKhZANiAARY0FXdYQ9aunDV7PYif24GG/T5OASoAtlK
xJXEdErUyguLK/ie61fjZ5T+hqMq0/yRORPdclJglEFpoTZHWX0X5FJCnBNvPi5X
fy7EY/s9DYVHVxpC3aV3Ae/qUppxDfs=
-----END EC PRIVATE KEY-----
)";
inline constexpr std::string_view kP384Pub = R"(-----BEGIN PUBLIC KEY-----
MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAElIebFiQV2VEreZ2k5E0Qw7dNk4U2KCIy
h4eVRrShoXcLY3fkR/X0HueCVNom90yQ+XTvwysU6Ivm+8uBaUkNoSkX3ws1UOwV
OY5aihg0gYTTFwQeuMJlGDMSUvurGGln
-----END PUBLIC KEY-----
)";
inline constexpr std::string_view kRsaPub = R"(-----BEGIN PUBLIC KEY-----
MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDjSR6jriXoyKplMfp0F5bYa184
gHAVjjGLvWXn9DqNz0HXvbcesWBq6YVh3QGh1ItP+EbX2macQGc+tc0+sGJomtwh
AVOglu36MgBuL2UFVs/5x6HdnpOgAuVf35oji0KFzBiZZ+VThiTBYhZS3zi8Monl
+roQuwBEX2vC6BRKzwIDAQAB
-----END PUBLIC KEY-----
)";

}  // namespace qvn::test
