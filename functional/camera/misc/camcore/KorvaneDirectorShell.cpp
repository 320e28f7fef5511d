#include "camcore/KorvaneDirectorShell.h"

#include "DirectorSubcommands.h"
#include "camcore/KorvaneControlPanel.h"
#include "kvshell/comtarget.h"
#include "reactor/RemoteInvoker.h"

DirectorCommand::DirectorCommand(std::string name, std::string usage) : name_(std::move(name)), usage_(std::move(usage))
{
}

DirectorCommand::~DirectorCommand() = default;

namespace {

class StartCommand : public DirectorCommand {
public:
    StartCommand() : DirectorCommand("start", "start director") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::start(panel, out, args);
    }
};

class BackgroundCommand : public DirectorCommand {
public:
    BackgroundCommand() : DirectorCommand("background", "run director in background mode") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::background(panel, out, args);
    }
};

class DiagnosticsCommand : public DirectorCommand {
public:
    DiagnosticsCommand() : DirectorCommand("diagnostics", "show diagnostics on screen") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::diagnostics(panel, out, args);
    }
};

class RoisCommand : public DirectorCommand {
public:
    RoisCommand() : DirectorCommand("rois", "show regions of interest on screen") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::rois(panel, out, args);
    }
};

class StopCommand : public DirectorCommand {
public:
    StopCommand() : DirectorCommand("stop", "stop director") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::stop(panel, out, args);
    }
};

class StatusCommand : public DirectorCommand {
public:
    StatusCommand() : DirectorCommand("status", "show director status") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::status(panel, out, args);
    }
};

class LensCommand : public DirectorCommand {
public:
    LensCommand() : DirectorCommand("lens", "select lens - choose one of w, c, l, r, auto") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::lens(panel, out, args);
    }
};

class CropCommand : public DirectorCommand {
public:
    CropCommand() : DirectorCommand("crop", "Set crop manually. Arguments: <pipeline> <lens> <x> <y> <w> (<r>).") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::crop(panel, out, args);
    }
};

class RoiCommand : public DirectorCommand {
public:
    RoiCommand() : DirectorCommand("roi", "Set roi manually. Arguments: <tl_a> <tl_e> <br_a> <br_e> <d>).") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::roi(panel, out, args);
    }
};

class CalibrationCommand : public DirectorCommand {
public:
    CalibrationCommand() : DirectorCommand("calibration", "show calibration points on screen") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::calibration(panel, out, args);
    }
};

class MotionVisualizationCommand : public DirectorCommand {
public:
    MotionVisualizationCommand() : DirectorCommand("motion", "visualize motion - [show/hide]") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::motion(panel, out, args);
    }
};

class MuteCommand : public DirectorCommand {
public:
    MuteCommand() : DirectorCommand("mute", "mute audio - choose on/off, if on director will not receive any audio") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::mute(panel, out, args);
    }
};

class RecordAudioCommand : public DirectorCommand {
public:
    RecordAudioCommand() : DirectorCommand("record-audio", "record raw audio [<mic>] [<duration-sec>] to /tmp") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::record_audio(panel, out, args);
    }
};

class ConfigCommand : public DirectorCommand {
public:
    ConfigCommand()
        : DirectorCommand("config", "config <type> <value>. Use config reset to revert changes. Use config eeprom to "
                                    "load from eeprom. No arguments prints config.")
    {
    }
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::config(panel, out, args);
    }
};

class SensorCommand : public DirectorCommand {
public:
    SensorCommand() : DirectorCommand("sensors", "switch all sensors on/off") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::sensors(panel, out, args);
    }
};

class StandbyCommand : public DirectorCommand {
public:
    StandbyCommand() : DirectorCommand("standby", "set standby mode on/off") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::standby(panel, out, args);
    }
};

class SelfviewCommand : public DirectorCommand {
public:
    SelfviewCommand() : DirectorCommand("selfview", "set selfview on/off") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::selfview(panel, out, args);
    }
};

class PanoramaEstimateCommand : public DirectorCommand {
public:
    PanoramaEstimateCommand() : DirectorCommand("panorama-estimate", "estimate panorama <distance>") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::panorama_estimate(panel, out, args);
    }
};

class PanoramaCommand : public DirectorCommand {
public:
    PanoramaCommand() : DirectorCommand("panorama", "panorama mode [on|off]") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::panorama(panel, out, args);
    }
};

class CallEndCommand : public DirectorCommand {
public:
    CallEndCommand() : DirectorCommand("call-end", "Simulate hanging up call") {}
    int execute(KorvaneControlPanel& panel, console_output& out, std::vector<std::string> args) override
    {
        return director_subcommands::call_end(panel, out, args);
    }
};

// In the order of the help listing and of completion.
std::vector<std::unique_ptr<DirectorCommand>> make_commands()
{
    std::vector<std::unique_ptr<DirectorCommand>> commands;
    commands.push_back(std::make_unique<StartCommand>());
    commands.push_back(std::make_unique<BackgroundCommand>());
    commands.push_back(std::make_unique<DiagnosticsCommand>());
    commands.push_back(std::make_unique<RoisCommand>());
    commands.push_back(std::make_unique<StopCommand>());
    commands.push_back(std::make_unique<StatusCommand>());
    commands.push_back(std::make_unique<LensCommand>());
    commands.push_back(std::make_unique<CropCommand>());
    commands.push_back(std::make_unique<RoiCommand>());
    commands.push_back(std::make_unique<CalibrationCommand>());
    commands.push_back(std::make_unique<MotionVisualizationCommand>());
    commands.push_back(std::make_unique<MuteCommand>());
    commands.push_back(std::make_unique<RecordAudioCommand>());
    commands.push_back(std::make_unique<ConfigCommand>());
    commands.push_back(std::make_unique<SensorCommand>());
    commands.push_back(std::make_unique<StandbyCommand>());
    commands.push_back(std::make_unique<SelfviewCommand>());
    commands.push_back(std::make_unique<PanoramaEstimateCommand>());
    commands.push_back(std::make_unique<PanoramaCommand>());
    commands.push_back(std::make_unique<CallEndCommand>());
    return commands;
}

} // namespace

KorvaneDirectorShell::KorvaneDirectorShell(KorvaneControlPanel& panel, RemoteInvoker& invoker,
                                           std::chrono::milliseconds timeout)
    : panel_(panel), invoker_(invoker), commands_(make_commands())
{
    std::vector<DirectorConsole::SubCommand> table;
    for (const std::unique_ptr<DirectorCommand>& command : commands_) {
        // Runs only while the shell exists: the console drops every job that
        // has not started when the shell closes it.
        DirectorCommand* target = command.get();
        table.push_back({command->getName(), command->getUsage(),
                         [this, target](console_output& out, std::vector<std::string> args) {
                             return target->execute(panel_, out, std::move(args));
                         }});
    }
    console_ = std::make_shared<DirectorConsole>(
        std::move(table), [](std::function<void()> job) { RemoteInvoker::enqueue(job); }, timeout);
    com_director_init([console = console_](const cmdhandler*, const char* line, int start,
                                           int end) { return console->complete(line, start, end); },
                      [console = console_](const command_arg* arg) { return console->run(arg); });
}

KorvaneDirectorShell::~KorvaneDirectorShell()
{
    com_director_deinit();
    close();
}

void KorvaneDirectorShell::close()
{
    console_->close();
}

char** KorvaneDirectorShell::autoComplete(const cmdhandler*, const char* line, int start, int end) const
{
    return console_->complete(line, start, end);
}

int KorvaneDirectorShell::runCommand(const command_arg* arg)
{
    return console_->run(arg);
}
