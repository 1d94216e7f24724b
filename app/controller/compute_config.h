#pragma once

// Generation of the core's configuration file "config.yaml": one profile's parsed configuration with the
// user's core options and overrides laid over it, its YAML text and the MD5 digest that tells an apply
// whether anything changed. The work runs in a short-lived background worker on a copy of its input.

#include "models/view_state.h"
#include "models/work_records.h"

#include <QCoroTask>
#include <QString>

namespace qv {

// The generated text (`a`) and its digest (`b`: 32 lower-case hexadecimal characters, the MD5 of the text's
// UTF-8 bytes).
using RealProfile = VM2<QString, QString>;

// The generation itself, on the calling thread: the configuration map, then its text and digest. Throws
// FormatError when the profile holds a value of the wrong shape; nothing is written anywhere.
// `controllerSecret` is the secret the core's external controller is opened with; an open controller without
// one is refused (std::invalid_argument).
Json makeRealConfig(MakeRealProfileState state, const QString& controllerSecret = {});
RealProfile makeRealProfile(MakeRealProfileState state, const QString& controllerSecret = {});

// makeRealProfile() in a background worker.
QCoro::Task<RealProfile> makeRealProfileTask(MakeRealProfileState state, QString controllerSecret = {});

// Writes the TUN block into the configuration map; the profile's other "tun" keys stay.
Json& applyTunToConfig(Json& config, const Tun& tun);

// The MD5 of the text's UTF-8 bytes in lower-case hexadecimal.
QString toMd5(const QString& text);

} // namespace qv
