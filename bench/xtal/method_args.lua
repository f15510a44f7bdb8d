local Mixer = {}
Mixer.__index = Mixer
function Mixer.new() return setmetatable({ bias = 1 }, Mixer) end
function Mixer:blend(a, b, wa, wb) return (a * wa + b * wb + self.bias) // (wa + wb) end
function Mixer:clamp(v, lo, hi)
  if v < lo then return lo elseif v > hi then return hi else return v end
end
function Mixer:inside(x, y, w, h) return x >= 0 and x < w and y >= 0 and y < h end
local function main()
  local m = Mixer.new()
  local s = 0
  local hits = 0
  for i = 0, 2000000 - 1 do
    s = m:clamp(m:blend(i & 255, s, 3, 1), 16, 240)
    if m:inside(i & 127, s - 20, 100, 200) then hits = hits + 1 end
  end
  return s + hits
end
print(main())
