#pragma once

// A real stand-in service and one remote connection to it, installed as the source the shared
// queries take their remote locator from. Header-only; tests link vorn_test_standin.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "gui/common/remote_interface.h"
#include "loader/app_core/remoting.h"
#include "remote_client.h"
#include "standin_process.h"

namespace vorn::test {

// A scenario file in a folder of its own, removed with the object.
class ScenarioFile {
public:
    explicit ScenarioFile(const std::string& text) {
        char pattern[] = "/tmp/vorn-shared-scenario-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        m_path = m_folder + "/scenario.json";
        std::ofstream(m_path) << text;
    }
    ~ScenarioFile() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    ScenarioFile(const ScenarioFile&) = delete;
    ScenarioFile& operator=(const ScenarioFile&) = delete;
    [[nodiscard]] const std::string& Path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

class StandinConnection {
public:
    explicit StandinConnection(const std::string& scenario = "empty") : m_service(scenario) { Connect(); }
    ~StandinConnection() {
        qel::gui::SetRemoteLocatorSource({});
        if (m_connection) m_connection->Close();
    }
    StandinConnection(const StandinConnection&) = delete;
    StandinConnection& operator=(const StandinConnection&) = delete;

    // A new connection, as after a role change, which drops the old one.
    void Connect() {
        if (m_connection) m_connection->Close();
        m_remote.reset();
        m_connection.reset();
        ura::objptr_t<IRemoteConnectionFactory> factory;
        if (app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(factory.Ref())) < 0)
            throw std::runtime_error("no connection factory");
        ura::remoting::ConnectionSettings settings;
        settings.endpoint = m_service.SocketPath().c_str();
        if (factory->CreateRemoteRpc(utils::MakeAnyptr(settings), m_connection.Ref()) < 0 ||
            m_connection->GetServiceLocator(m_remote.Ref()) < 0)
            throw std::runtime_error("cannot connect to the stand-in service");
        ura::objptr_t<ura::IServiceLocator> remote = m_remote;
        qel::gui::SetRemoteLocatorSource([remote] { return remote; });
    }
    // As the program's end: every call still pending fails at once, and every later one.
    void Close() {
        qel::gui::SetRemoteLocatorSource({});
        if (m_connection) m_connection->Close();
    }
    // Gives this process's uid the role bits, then connects again.
    void SetOwnRole(int bits) {
        m_service.Ctl({"role", std::to_string(::getuid()), std::to_string(bits)});
        Connect();
    }

    [[nodiscard]] ura::IServiceLocator* Remote() const { return m_remote.get(); }
    StandinProcess& Service() { return m_service; }
    std::string Ctl(const std::vector<std::string>& command) { return m_service.Ctl(command); }

private:
    StandinProcess m_service;
    ura::objptr_t<IRemoteConnection> m_connection;
    ura::objptr_t<ura::IServiceLocator> m_remote;
};

}  // namespace vorn::test
