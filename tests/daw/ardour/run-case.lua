-- Runs one case of the DAW tests inside Ardour's headless Lua session tool:
--
--   ardour7-lua run-case.lua CASE-FILE      (or ardour8-lua)
--
-- CASE-FILE returns a table that says what to do (see ArdourSession.cpp, which writes it).
-- Ardour runs on its dummy backend, so there is no sound card and no display. The script
-- prints lines starting with "tuvren:" that the test reads; everything else is Ardour's.
--
-- The process ends at the end of the script without closing the session (see there).

local case = assert (loadfile (arg[1])) ()

local function report (...)
	print ("tuvren: " .. table.concat ({ ... }, " "))
	io.stdout:flush ()
end

local function start_engine ()
	AudioEngine:set_backend ("None (Dummy)", "", "")
	AudioEngine:set_sample_rate (case.rate)
	AudioEngine:set_buffer_size (case.period)
	assert (AudioEngine:start (false) == 0, "the dummy backend did not start")
end

-- Connects the named tracks' outputs to the master bus, and the other tracks' to nothing.
-- A background thread would connect new tracks too, but too late for a script that saves
-- or exports right away.
local function connect_to_master (names)
	local wanted = {}
	for _, name in ipairs (names) do wanted[name] = true end

	for route in Session:get_routes ():iter () do
		if not route:to_track ():isnil () then
			local out = route:output ()
			out:disconnect_all (nil)
			if wanted[route:name ()] then
				for i = 0, out:n_ports ():n_audio () - 1 do
					out:audio (i):connect ("Master/audio_in " .. (i + 1))
				end
			end
		end
	end
end

-- A new session with stereo tracks, each holding one region of silence of the given length
-- made by bouncing the silent track. The test then writes its material into the region's
-- two mono sources, whose paths it is told.
local function prepare ()
	assert (create_session (case.session_dir, case.session_name, case.rate), "could not create the session")

	for _, name in ipairs (case.prepare.tracks) do
		local track = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
		local itt = ARDOUR.InterThreadInfo ()
		local region = track:bounce_range (0, case.prepare.length, itt, track:main_outs (), false, name)
		assert (not region:isnil (), "bouncing the silent track gave no region")

		-- Regions fade in and out over 64 samples by default, which would touch the material.
		local audio_region = region:to_audioregion ()
		audio_region:set_fade_in_active (false)
		audio_region:set_fade_out_active (false)
		track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0)

		for c = 0, 1 do
			report ("source", name, c, region:source (c):to_filesource ():path ())
		end
	end

	connect_to_master ({})
end

local function find_plugin (track, name)
	local i = 0
	while true do
		local proc = track:nth_plugin (i)
		if proc:isnil () then return nil end
		if proc:display_name () == name then return proc end
		i = i + 1
	end
end

-- An LV2 plug-in's control port, which Ardour names as the port is named.
local function port_control (proc, uri, name)
	local automatable = proc:to_automatable ()
	for param in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (param, false)
		if not control:isnil () and control:name () == name then return control end
	end
	error ("no control port " .. name .. " on " .. uri)
end

local function set_automation (track_name, proc, lane, lv2_uri)
	local cl, control
	if lane.control then
		control = port_control (proc, lv2_uri, lane.control)
		cl = control:alist ():list ()
	else
		local al, list = ARDOUR.LuaAPI.plugin_automation (proc, lane.param)
		assert (not al:isnil (), "no automation list for parameter " .. lane.param)
		cl = list
		control = proc:to_insert ():to_automatable ():automation_control (
			Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, lane.param), false)
	end
	cl:clear_list ()
	cl:set_interpolation (lane.style == "linear" and Evoral.InterpolationStyle.Linear or Evoral.InterpolationStyle.Discrete)
	for _, point in ipairs (lane.points) do
		cl:add (Temporal.timepos_t (point[1]), point[2], false, false)
	end
	-- Ardour may keep the points in musical time; these are the samples it names.
	for event in cl:events ():iter () do
		report ("event", track_name, lane.param, event.when:samples (), string.format ("%.17g", event.value))
	end
	control:set_automation_state (ARDOUR.AutoState.Play)
end

-- Adds, sets up, removes or reports the plug-ins the case names, track by track.
local function set_up_plugins ()
	for _, step in ipairs (case.plugins or {}) do
		local track = Session:route_by_name (step.track)
		assert (not track:isnil (), "no track " .. step.track)

		if step.action == "add" then
			local proc = step.lv2_uri
				and ARDOUR.LuaAPI.new_plugin (Session, step.lv2_uri, ARDOUR.PluginType.LV2, "")
				or ARDOUR.LuaAPI.new_plugin (Session, step.plugin, ARDOUR.PluginType.VST3, "")
			assert (not proc:isnil (), "Ardour does not know the plug-in " .. step.plugin)
			assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "could not add " .. step.plugin)
		end

		local proc = find_plugin (track, step.plugin)

		if step.action == "remove" then
			assert (proc ~= nil, "nothing to remove")
			assert (track:remove_processor (proc, nil, true) == 0, "could not remove " .. step.plugin)
		else
			assert (proc ~= nil, "no plug-in " .. step.plugin .. " on " .. step.track)

			for param, value in pairs (step.params or {}) do
				assert (ARDOUR.LuaAPI.set_processor_param (proc, param, value), "could not set parameter " .. param)
			end

			local controls_set = false
			for name, value in pairs (step.controls or {}) do
				port_control (proc, step.lv2_uri, name):set_value (value, PBD.GroupControlDisposition.NoGroup)
				controls_set = true
			end
			-- The values reach the plug-in's ports in the engine's next cycles; only then does
			-- the plug-in's saved state hold them.
			if controls_set then ARDOUR.LuaAPI.usleep (200000) end

			for _, lane in ipairs (step.automation or {}) do
				set_automation (step.track, proc, lane, step.lv2_uri)
			end

			-- Ardour's own bypass: with a plug-in that has a host-bypass parameter, Ardour
			-- sets that parameter; deactivation takes the processor out of the signal.
			if step.enable == false then proc:to_insert ():enable (false) end
			if step.deactivate then proc:deactivate () end

			if step.report then
				local plugin = proc:to_insert ():plugin (0)
				for i = 0, plugin:parameter_count () - 1 do
					report ("param", step.track, i, string.format ("%.17g", ARDOUR.LuaAPI.get_processor_param (proc, i, true)))
				end
			end
		end
	end
end

-- A float WAV of the master bus, rendered in freewheel from the session start, with the
-- job's tracks alone connected to it. The export object is kept until the process ends
-- (see the end of the script): Ardour 7.3 corrupts its heap when it frees one.
local exporters = {}

local function export (job)
	if job.tracks then
		connect_to_master (job.tracks)
		-- The port changes take effect on the engine's next cycles.
		ARDOUR.LuaAPI.usleep (200000)
	end

	local e = Session:simple_export ()
	table.insert (exporters, e)
	assert (e:set_preset (case.preset), "the export preset is not installed")
	e:set_folder (job.folder)
	e:set_name (job.name)
	e:set_range (0, job.length)
	assert (e:check_outputs (), "the export has no outputs")
	assert (e:run_export (), "the export failed")

	-- Freewheeling ends a little after the file is complete.
	while AudioEngine:freewheeling () do ARDOUR.LuaAPI.usleep (10000) end
	report ("exported", job.name, job.folder .. "/" .. job.name .. ".wav")
end

-- Processes a track offline, in Ardour's bounce chunks, through its plug-ins.
local function bounce (job)
	local track = Session:route_by_name (job.track):to_track ()
	local itt = ARDOUR.InterThreadInfo ()
	local region = track:bounce_range (job.start or 0, (job.start or 0) + job.length, itt, track:main_outs (), false, job.name)
	assert (not region:isnil (), "the bounce gave no region")
	for c = 0, 1 do
		report ("bounced", job.name, c, region:source (c):to_filesource ():path ())
	end
end

-- Plays the session in real time for the given seconds, so that the plug-ins run in the
-- engine's process thread at its period, then stops and waits for the stop to settle.
local function roll (seconds)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	repeat ARDOUR.LuaAPI.usleep (10000) until Session:transport_stopped ()
	ARDOUR.LuaAPI.usleep (200000)
	report ("rolled", seconds)
end

-- Sets the plug-ins up, saves the snapshots asked for (each with its own tracks connected to
-- the master bus), then bounces and exports. The test asks for one export a run at most:
-- Ardour 7.3 now and then corrupts its heap during an export, and it shows on the next.
local function run_session ()
	set_up_plugins ()
	report ("period", Session:get_block_size ())
	report ("rate", Session:nominal_sample_rate ())

	for _, snapshot in ipairs (case.snapshots or {}) do
		connect_to_master (snapshot.tracks)
		Session:save_state (snapshot.name, false, false, false, false, false)
		report ("saved", snapshot.name)
	end

	if case.roll then roll (case.roll) end

	for _, job in ipairs (case.bounces or {}) do
		bounce (job)
	end

	for _, job in ipairs (case.exports or {}) do
		export (job)
	end
end

start_engine ()

if case.prepare then
	prepare ()
	Session:save_state ("", false, false, false, false, false)
	report ("saved", case.session_name)
else
	assert (load_session (case.session_dir, case.snapshot or case.session_name), "could not load the session")
	run_session ()
end

-- Everything is written and saved by now. Without an export, the session is closed as Ardour
-- closes it when a user quits: it frees the plug-ins and stops its own threads, whose butler
-- otherwise still reads the session while the process's exit tears it down, and crashes now
-- and then. Ardour 7.3 crashes in its teardown after an export: freeing an export object
-- (~PortExportChannel) corrupts its heap, and closing the session with an export object still
-- held crashes too. So after an export the objects are kept, the engine stopped, and the
-- process ends here without that teardown. Ardour 8's Lua tool has no os.exit: there the
-- script's end is the process's, with the teardown, and the harness judges a crash in it by
-- the exports already whole.
report ("done")
if not (case.exports and #case.exports > 0) then
	close_session ()
	report ("closed")
end
AudioEngine:stop (false)
if os and os.exit then os.exit (0) end
