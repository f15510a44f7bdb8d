local Body = {}
Body.__index = Body
function Body.new() return setmetatable({ x = 0, v = 1 }, Body) end
function Body:run(n)
  for i = 0, n - 1 do
    self.x = self.x + self.v
    self.v = (self.v + 1) & 15
  end
  return self.x
end
print(Body.new():run(10000000))
