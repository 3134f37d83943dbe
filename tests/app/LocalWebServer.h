#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <regex>
#include <string>

namespace apptest
{
// A python3 web server on 127.0.0.1 (a free port the server picks) that
// serves the files of a folder, answers "/status/<code>/..." with that status,
// and records every request line in its log. Stopped (its own process only)
// when the object goes away.
class LocalWebServer
{
public:
    explicit LocalWebServer(const juce::File& root)
        : folder(root), log(juce::File::createTempFile(".log")), script(juce::File::createTempFile(".py"))
    {
        script.replaceWithText(R"(import http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        parts = self.path.split('/')
        if len(parts) > 3 and parts[1] == 'status':
            body = b'status page'
            self.send_response(int(parts[2]))
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()
    def log_message(self, format, *args):
        sys.stderr.write('REQUEST ' + (format % args) + '\n')
        sys.stderr.flush()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0),
    lambda *a, **k: Handler(*a, directory=sys.argv[1], **k))
print('PORT', server.server_address[1], flush=True)
server.serve_forever()
)");
        const juce::String command = "exec python3 -u '" + script.getFullPathName() + "' '" + folder.getFullPathName() +
                                     "' >'" + log.getFullPathName() + "' 2>&1";
        process.start(juce::StringArray{"sh", "-c", command}, 0);
        const std::regex portLine("PORT ([0-9]+)");
        for (int i = 0; i < 1200 && port == 0; ++i)
        {
            std::smatch match;
            const std::string text = log.loadFileAsString().toStdString();
            if (std::regex_search(text, match, portLine))
                port = std::stoi(match[1].str());
            else
                juce::Thread::sleep(25);
        }
    }

    ~LocalWebServer()
    {
        process.kill();
        log.deleteFile();
        script.deleteFile();
    }

    int Port() const { return port; }
    juce::String Base() const { return "http://127.0.0.1:" + juce::String(port); }
    // Every request line the server has logged so far.
    juce::String Requests() const { return log.loadFileAsString(); }

private:
    juce::File folder;
    juce::File log;
    juce::File script;
    juce::ChildProcess process;
    int port = 0;
};
} // namespace apptest
