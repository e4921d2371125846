// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_DISTRIBUTOREVENTS_P_H
#define CORVANE_DISTRIBUTOREVENTS_P_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace Corvane {

// What became of a message a road handed in.
struct MessageOutcome
{
    bool delivered = false;   // messageReceived was emitted for it
    bool acknowledge = false; // the distributor may forget it: it had an id and
                              // reached its connector (delivered, dropped as
                              // undecryptable, or a repeat of one that was)
};

// Everything a road reports to the core: the distributor's answers and what
// the road learns of the distributor itself. Answers that carry a token go
// to the connector that holds it, and to no other.
//
// They may be called from any thread: off the application's thread the
// event is queued to it with copies of its arguments, so connectors only
// ever run there. A road that calls on the application's thread gets the
// event handled before the call returns.
namespace DistributorEvents {

// False when no connector could hear an event, so a road can skip the work
// of converting its arguments.
bool anyoneListens();

// Called on the application's thread once an answer was handled: taken
// when a connector held its token (an endpoint is stored by then, a message
// was emitted or dropped and acknowledged), false when none did.
using Handled = std::function<void(bool taken)>;

void newEndpoint(const QString &token, const QString &endpoint, Handled handled = {});
void registrationFailed(const QString &token, const QString &reason, Handled handled = {});
// An empty token ends every registration.
void unregistered(const QString &token, Handled handled = {});
// On the application's thread the message is used as it is, so it may be a
// raw view of the road's own buffer; a queued one gets bytes of its own and
// gives an empty outcome.
MessageOutcome message(const QString &token, const QByteArray &message, const QString &messageId,
                       Handled handled = {});

// The distributor connectors use is now name (empty: none): those without
// one attach to it, and the others move to it. It may be the one in use,
// chosen again: a registration it refused is then tried again.
void distributorChanged(const QString &name);
// The distributor in use is back after it had gone away.
void distributorReturned();
// The distributors on the device changed.
void distributorsChanged();
// The link to the default distributor ended, whatever it found; name is
// the distributor to use afterwards, changed or not. Told to the
// application even when it stays. linked: the link returned name, which
// counts as the user's choice; else the choice stayed as it was.
void linkEnded(const QString &name, bool linked);

} // namespace DistributorEvents
} // namespace Corvane

#endif
