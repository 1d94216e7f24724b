#pragma once

#include <QString>

namespace qv {

// Masks the secrets that URLs, headers and log texts can carry, keeping the part before each secret and
// putting "***" in place of the secret. The rules are the ones the helper service uses too (redact/redact.h
// in libs lists them). A text without secrets comes back unchanged. Pure and thread-safe.
QString redactSecrets(const QString& text);
// What copying the characters [from, to) of text gives: the part of the masked whole that they stand for, a
// secret they cover only in part masked whole.
QString redactSecretsOfPart(const QString& text, qsizetype from, qsizetype to);

} // namespace qv
