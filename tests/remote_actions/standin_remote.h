#pragma once

// A real stand-in service and a remote locator on it, as the program gets one, plus a local
// locator with a recording tracer: what a settings action needs to run end to end.

#include <gtest/gtest.h>

#include <string>

#include "counting_allocator.h"
#include "loader/app_core/remoting.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "remote_client.h"
#include "standin_process.h"

namespace vorn::test {

class StandinRemote {
public:
    StandinRemote() {
        m_local.Add(ura::IAllocator::iid, &m_allocator);
        m_local.Add(ura::ITracer::iid, &m_tracer);
    }
    ~StandinRemote() {
        if (m_connection) m_connection->Close();
        m_remote.reset();
        m_connection.reset();
    }
    StandinRemote(const StandinRemote&) = delete;
    StandinRemote& operator=(const StandinRemote&) = delete;

    // Call from the test body (ASSERT needs a void function).
    void Connect() {
        ura::objptr_t<IRemoteConnectionFactory> factory;
        ASSERT_GE(app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(factory.Ref())), 0);
        ura::remoting::ConnectionSettings settings;
        settings.endpoint = m_service.SocketPath().c_str();
        ASSERT_GE(factory->CreateRemoteRpc(utils::MakeAnyptr(settings), m_connection.Ref()), 0);
        ASSERT_GE(m_connection->GetServiceLocator(m_remote.Ref()), 0);
    }

    StandinProcess m_service;
    CountingAllocator m_allocator;
    RecordingTracer m_tracer;
    MapServiceLocator m_local;
    ura::objptr_t<IRemoteConnection> m_connection;
    ura::objptr_t<ura::IServiceLocator> m_remote;
};

}  // namespace vorn::test
