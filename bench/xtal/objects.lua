local Vec = {}
Vec.__index = Vec
function Vec.new(x, y) return setmetatable({ x = x, y = y }, Vec) end
function Vec:add(o) return Vec.new(self.x + o.x, self.y + o.y) end
function Vec:scale(k) return Vec.new(self.x * k, self.y * k) end
local function main()
  local pos = Vec.new(0, 0)
  for i = 0, 1000000 - 1 do
    local step = Vec.new(i & 3, 1)
    pos = pos:add(step:scale(2))
    if pos.x > 1000 then pos = Vec.new(0, pos.y & 1023) end
  end
  return pos.x + pos.y
end
print(main())
