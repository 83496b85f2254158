-- POST /api/scans with a value no other request of the run uses; the first
-- script argument prefixes the values, so runs against one station differ.
local threads = {}

function setup(thread)
  thread:set("threadId", #threads)
  table.insert(threads, thread)
end

function init(args)
  counter = 0
  prefix = (args[1] or "") .. "t" .. threadId .. "-"
end

function request()
  counter = counter + 1
  local body = '{"batchName":"Default","rawValue":"' .. prefix .. counter ..
    '","symbology":"QR","deviceName":"wrk","deviceId":"bench"}'
  return wrk.format("POST", "/api/scans", {["Content-Type"] = "application/json"}, body)
end
