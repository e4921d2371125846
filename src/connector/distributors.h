// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_DISTRIBUTORS_H
#define CORVANE_DISTRIBUTORS_H

#include <Corvane/corvane_export.h>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Corvane {

/*!
    \class Corvane::Distributors
    \brief The UnifiedPush distributors on this device and the user's choice
    among them, the same on every road.

    There is one object per process, instance(). A distributor is named by a
    stable id: its bus name on the desktop (D-Bus) road, its package name on
    Android. The connectors use current(); when the user selects another with
    select(), every live connector that is registered or registering moves to
    it: the old distributor is told (without waiting for it), and the
    connector registers with the new one under a new token, so the
    application sees endpointChanged() with the new endpoint. Its keys stay.
    A stored registration of another distributor moves the same way when its
    connector is made.

    Which distributor is used: on the desktop, the one the environment
    variable \c UNIFIEDPUSH_DISTRIBUTOR names when it is on the bus (the
    choice is forced()), else the one the user selected (chosen(); waited for
    while it is not on the bus), else the one in use, else the only one, else
    the first in sorted order. On Android, the Java side decides: the saved
    choice, else the only one installed, else none.

    Make it, and use it, on the application's thread, after the
    QCoreApplication.
*/
class CORVANE_EXPORT Distributors : public QObject
{
    Q_OBJECT
    //! The ids of the distributors on this device, sorted.
    Q_PROPERTY(QStringList available READ available NOTIFY availableChanged)
    //! The id of the distributor the connectors use; empty when there is none.
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    //! The id the user selected; empty when none was (the choice is then automatic).
    Q_PROPERTY(QString chosen READ chosen NOTIFY currentChanged)
    //! Whether the environment decides (UNIFIEDPUSH_DISTRIBUTOR, desktop only).
    Q_PROPERTY(bool forced READ isForced NOTIFY currentChanged)

public:
    //! The process's object, made on first use; null without a QCoreApplication.
    static Distributors *instance();
    ~Distributors() override;

    //! The ids of the distributors on this device, sorted.
    QStringList available() const;
    /*! The name to show for \a id: on the desktop the part of the bus name
        after "org.unifiedpush.Distributor.", on Android the application's
        label; empty for an id that is not available. */
    Q_INVOKABLE QString displayName(const QString &id) const;
    //! The id of the distributor the connectors use; empty when there is none.
    QString current() const;
    //! The id the user selected, remembered across restarts; empty when none.
    QString chosen() const;
    //! Whether the environment decides which distributor is used (desktop).
    bool isForced() const;

    /*! Selects the distributor \a id, remembered across restarts, and moves
        the live connectors to it. An empty \a id clears the choice (the one
        in use stays). Returns false, with a warning, for an id that is not
        available or a choice that could not be saved. */
    Q_INVOKABLE bool select(const QString &id);
    /*! Android: asks the system for the default distributor (the user may
        pick one) and selects it; the outcome is reported by currentChanged(),
        also when it is the one in use already. Android blocks an activity
        start from the background without telling: when no outcome came
        within Connector::distributorTimeout(), currentChanged() ends the
        call anyway, with a warning (an outcome that comes later is still
        taken). Returns false where this is not possible (the desktop, or no
        activity could be started). */
    Q_INVOKABLE bool linkDefault();
    /*! Looks at the device again, on Android, where installed and removed
        applications are not reported: call it when the application comes to
        the front. The desktop follows the bus by itself. */
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    //! The distributors on this device changed.
    void availableChanged();
    /*! The distributor in use, the user's choice or whether it is forced
        changed; also at the end of linkDefault(). */
    void currentChanged();

private:
    explicit Distributors(QObject *parent);

    Q_DISABLE_COPY(Distributors)
};

} // namespace Corvane

#endif
