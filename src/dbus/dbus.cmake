# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# The D-Bus road: included from src/CMakeLists.txt.
target_sources(corvane_objects PRIVATE
    dbus/callarguments.cpp dbus/callarguments_p.h
    dbus/connectorobject.cpp dbus/connectorobject_p.h
    dbus/dbusdistributorcatalog.cpp dbus/dbusdistributorcatalog_p.h
    dbus/distributorchoicefile.cpp dbus/distributorchoicefile_p.h
    dbus/dbusdistributorlink.cpp dbus/dbusdistributorlink_p.h
    dbus/dbushost.cpp dbus/dbushost.h
    dbus/dbussession.cpp dbus/dbussession_p.h
)
list(APPEND CORVANE_PUBLIC_HEADERS dbus/dbushost.h)

# The connector object answers introspection with its interfaces' XML.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/dbus/org.unifiedpush.Connector.xml corvaneConnectorXml)
configure_file(dbus/connectorinterfaces_xml_p.h.in
    ${CMAKE_CURRENT_BINARY_DIR}/connectorinterfaces_xml_p.h @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/dbus/org.unifiedpush.Connector.xml)
target_include_directories(corvane_objects PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
