/*
 * Brings calls from three sources (scheme requests, script messages and the shell itself) into one
 * BridgeRequest form and passes them to process. There the invoke key is checked first, then
 * access, and only then is the command looked up and run, either at once or on the task pool. Each
 * entry point hands in its own respond callback, so process does not depend on the transport.
 * Scripts travel through a shared ScriptRoute, which sinks keep alive on their own.
 */
#include "bridge/bridge.hpp"

#include "bridge/channel.hpp"
#include "support/log.hpp"

#include <cstdio>
#include <exception>

namespace velta::bridge {

namespace {

// Turns whatever a command throws into a failure answer, so the page still gets a reply and the
// exception does not unwind into the task pool. The second handler covers thrown types that do not
// derive from std::exception and so have no text to pass on.
BridgeAnswer run_command(const Command& command, Invocation& call) {
    try {
        return command.run(call);
    } catch (const std::exception& error) {
        return BridgeAnswer::failure(error.what());
    } catch (...) {
        return BridgeAnswer::failure("the command failed");
    }
}

void report_wrong_key() {
    // One write, so that the line does not interleave with other output.
    std::fputs("velta: dropped a bridge call that carried a wrong invoke key\n", stderr);
    std::fflush(stderr);
}

} // namespace

// On the main thread the script is evaluated before this returns, while from elsewhere it is only
// queued. A script sent from the main thread can therefore run ahead of one that a worker posted
// earlier, so order across threads is not kept here.
void Bridge::ScriptRoute::run(const std::string& webview_label, std::string script) const {
    if (std::this_thread::get_id() == main_thread) {
        evaluate(webview_label, std::move(script));
        return;
    }
    // The copy of `evaluate` keeps the posted task independent of the bridge's lifetime.
    host.post([evaluate = evaluate, label = webview_label, script = std::move(script)]() mutable {
        evaluate(label, std::move(script));
    });
}

// The route records the constructing thread as the main thread, and every later choice between
// evaluating and posting rests on that. Members are initialised in declaration order, so m_route
// must stay declared after m_webviews, whose evaluate function it copies.
Bridge::Bridge(std::string invoke_key, FamilyRegistry& families, AccessCheck access,
               WebviewAccess webviews, host::Host& host, TaskPool& pool)
    : m_invoke_key(std::move(invoke_key)), m_families(families), m_access(std::move(access)),
      m_webviews(std::move(webviews)), m_pool(pool),
      m_route(std::make_shared<const ScriptRoute>(
          ScriptRoute{host, std::this_thread::get_id(), m_webviews.evaluate})) {}

host::SchemeHandler Bridge::ipc_scheme_handler() {
    return [this](host::SchemeRequest request, std::shared_ptr<host::SchemeResponder> responder) {
        handle_scheme_request(std::move(request), std::move(responder));
    };
}

// The sink holds the route and its own copy of the label, not the bridge, so a channel or a task
// can go on using it after the bridge is destroyed. The route refers to the host, which must still
// exist then.
ScriptSink Bridge::script_sink(const std::string& webview_label) const {
    return [route = m_route, label = webview_label](std::string script) {
        route->run(label, std::move(script));
    };
}

void Bridge::handle_scheme_request(host::SchemeRequest request,
                                   std::shared_ptr<host::SchemeResponder> responder) {
    if (!responder) {
        return;
    }
    try {
        // A CORS preflight names the headers of the coming request but does not carry their
        // values, so there is no key or command to check yet.
        if (request.method == "OPTIONS") {
            responder->respond(scheme_preflight_response());
            return;
        }
        if (request.method != "POST") {
            responder->respond(scheme_text_response(405, "only POST and OPTIONS are allowed"));
            return;
        }
        // Looked up here because window_of belongs to the main thread, while a task command
        // finishes on another one.
        const auto window_label = m_webviews.window_of(request.webview_label);
        if (!window_label) {
            responder->respond(scheme_text_response(500, "failed to acquire webview reference"));
            return;
        }
        auto read = read_scheme_request(request);
        if (!read) {
            responder->respond(scheme_text_response(500, std::move(read.error().message)));
            return;
        }
        // The callback takes over the responder, so after this call the function can no longer
        // answer by itself. The window label goes by reference, which works because process reads
        // it only before returning and does not hand it to the task.
        process(std::move(*read), *window_label,
                [responder = std::move(responder)](BridgeAnswer answer) {
                    responder->respond(scheme_response(std::move(answer)));
                });
    } catch (const std::exception& error) {
        // Unanswered on purpose: the call may already have been dropped for its key, and a
        // pending request costs the page nothing.
        debug_log(std::string("bridge: a scheme request failed: ") + error.what());
    }
}

void Bridge::on_script_message(const host::ScriptMessage& message) {
    if (!message.body) {
        return;
    }
    try {
        const auto window_label = m_webviews.window_of(message.webview_label);
        if (!window_label) {
            return;
        }
        // Ill-formed text becomes the same kind of failure as an unreadable envelope, so both end
        // in the branch below. The error goes to the page's console because without an envelope
        // there is no callback id to answer.
        auto envelope = message.body_well_formed
                            ? read_envelope(*message.body)
                            : Result<Envelope>(fail("the message is not well-formed UTF-16 text"));
        if (!envelope) {
            m_webviews.evaluate(
                message.webview_label,
                console_error_script(message.document_origin, envelope.error().message));
            return;
        }
        auto origin = web::parse_url(message.origin_url);
        if (!origin) {
            // The web view reports the sending document's address, which always parses.
            debug_log("bridge: dropped a message whose frame address does not parse");
            return;
        }
        BridgeRequest request;
        request.command = std::move(envelope->command);
        request.callback = envelope->callback;
        request.error = envelope->error;
        request.origin = std::move(*origin);
        // The page's identity travels in two forms: origin is the parsed address that the access
        // check judges, while document_origin is the text that guards scripts and must match when
        // parked channel data is fetched.
        request.document_origin = message.document_origin;
        request.body = std::move(envelope->payload);
        request.headers = std::move(envelope->headers);
        request.invoke_key = std::move(envelope->invoke_key);
        request.webview_label = message.webview_label;
        // Arguments may be evaluated in any order, so the callback takes its values from the
        // message and the envelope and not from the request, which is moved away in the same call.
        process(std::move(request), *window_label,
                [sink = script_sink(message.webview_label), origin = message.document_origin,
                 callback = envelope->callback,
                 error = envelope->error](const BridgeAnswer& answer) {
                    sink(answer_script(origin, answer, callback, error));
                });
    } catch (const std::exception& error) {
        debug_log(std::string("bridge: a script message failed: ") + error.what());
    }
}

void Bridge::invoke_for_document(const std::string& webview_label, const std::string& document_url,
                                 std::string command, nlohmann::json arguments) {
    try {
        const auto window_label = m_webviews.window_of(webview_label);
        auto origin = web::parse_url(document_url);
        if (!window_label || !origin) {
            return;
        }
        BridgeRequest request;
        request.command = std::move(command);
        request.document_origin = host::webview_origin(document_url);
        request.origin = std::move(*origin);
        request.body = std::move(arguments);
        // Using the bridge's own key makes the key check pass, which leaves the decision to the
        // access check, with document_url as the calling page.
        request.invoke_key = m_invoke_key;
        request.webview_label = webview_label;
        process(std::move(request), *window_label, [](const BridgeAnswer&) {});
    } catch (const std::exception& error) {
        debug_log(std::string("bridge: a call for a document failed: ") + error.what());
    }
}

void Bridge::process(BridgeRequest request, const std::string& window_label, Respond respond) {
    // A wrong key gets no answer at all: respond is dropped uncalled and only stderr hears of it.
    if (!invoke_key_matches(m_invoke_key, request.invoke_key)) {
        report_wrong_key();
        return;
    }
    const CommandName name = split_command(request.command);

    std::shared_ptr<const GrantMatch> grants;
    // The fetch command needs no grant because ChannelDataStore::take hands a body only to the web
    // view and origin it was parked for. Its grants pointer stays null.
    if (request.command != channel_fetch_command) {
        AccessDecision decision;
        if (m_access) {
            decision = m_access(AccessQuery{.command = request.command,
                                            .family_command = name.family_command,
                                            .origin = request.origin,
                                            .window_label = window_label,
                                            .webview_label = request.webview_label});
        }
        // Refusing before the lookup means that a refused page reads the same text whether or not
        // the command exists.
        if (decision.access != Access::allowed) {
            respond(BridgeAnswer::failure("Command " + request.command + " not allowed by ACL"));
            return;
        }
        grants = std::move(decision.grants);
    }

    if (!name.family_command) {
        // The program defines no application commands.
        respond(BridgeAnswer::failure("Command " + request.command + " not found"));
        return;
    }
    CommandFamily* family = m_families.find(name.family);
    if (family == nullptr) {
        respond(BridgeAnswer::failure("plugin " + std::string(name.family) + " not found"));
        return;
    }
    const Command* command = family->find_command(name.command);
    // An entry without a function counts as not found, so run_command can call it without testing
    // again.
    if (command == nullptr || !command->run) {
        respond(BridgeAnswer::failure("Command " + std::string(name.command) + " not found"));
        return;
    }

    std::string command_part(name.command); // `name` views the request, which moves next
    ScriptSink sink = script_sink(request.webview_label);
    Invocation call(std::move(request), std::move(command_part), std::move(grants),
                    std::move(sink));
    if (command->mode == RunMode::immediate) {
        respond(run_command(*command, call));
        return;
    }
    // The task owns the call and the callback, since it may run after process has returned. The
    // command is only a pointer into its family, which must therefore outlive the task. When
    // submit refuses, both have already been moved away and nothing is left here to answer with.
    const bool queued =
        m_pool.submit([command, call = std::move(call), respond = std::move(respond)]() mutable {
            respond(run_command(*command, call));
        });
    if (!queued) {
        debug_log("bridge: the task pool has stopped; a call stays unanswered");
    }
}

} // namespace velta::bridge
