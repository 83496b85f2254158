-- POST /api/scans with a value no other request of the run uses.
local threads = {}

function setup(thread)
  thread:set("threadId", #threads)
  table.insert(threads, thread)
end

function init(args)
  counter = 0
  prefix = "t" .. threadId .. "-"
end

function request()
  counter = counter + 1
  local body = '{"batchName":"Bench","rawValue":"' .. prefix .. counter ..
    '","symbology":"QR","deviceName":"wrk","deviceId":"bench"}'
  return wrk.format("POST", "/api/scans", {["Content-Type"] = "application/json"}, body)
end
